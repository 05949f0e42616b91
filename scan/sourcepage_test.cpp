/*
 * Checks the path helpers and the page writer on small in-memory sources. pageOf sends a string
 * through writeSourcePage and returns the page, in which the tests look for exact fragments of
 * HTML. Where only the extent of the highlighting matters, markedLines and occurrences reduce the
 * page to line numbers and tag counts. The tests share no state and need no files on disk.
 */
#include "scan/sourcepage.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// A root is dropped and each ".." becomes a folder named "__", so "../../etc/passwd" keeps three
// folders and needs three "../" to get back.
TEST(SourcePage, PathsStayInsideTheReportFolder) {
  const struct {
    const char *source, *page, *back;
  } cases[] = {
      {"examples/a.php", "examples/a.php", "../"},
      {"./examples/./a.php", "examples/a.php", "../"},
      {"/srv/www/a.php", "srv/www/a.php", "../../"},
      {"../../etc/passwd", "__/__/etc/passwd", "../../../"},
      {"a.php", "a.php", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pagePathFor(c.source), c.page) << c.source;
    // The way back is counted on the page's path, not the source's: "./examples/./a.php" has three
    // slashes, but its page has one, which gives a single "../".
    EXPECT_EQ(pathToReportFolder(pagePathFor(c.source)), c.back) << c.source;
  }
}

// The title holds an ampersand so that missing escaping would show, and the fixed "../../" must
// lead the stylesheet and report links.
std::string pageOf(const std::string& source, const std::vector<LineSpan>& spans) {
  std::istringstream in(source);
  std::ostringstream page;
  writeSourcePage(page, "a&b.php", in, spans, "../../");
  return page.str();
}

TEST(SourcePage, NumbersAnchorsAndHighlightsLines) {
  std::string html = pageOf("<?php\nif ($a < 1) {\n  echo \"x\";\n}", {{2, 3}});
  EXPECT_NE(html.find("<title>a&amp;b.php</title>"), std::string::npos);
  EXPECT_NE(html.find("<link rel=\"stylesheet\" href=\"../../source.css\">"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"../../report.html\">"), std::string::npos);
  EXPECT_NE(
      html.find("<pre class=\"code\"><span id=\"line1\">&lt;?php\n</span>"
                "<mark><span id=\"line2\">if ($a &lt; 1) {\n</span><span id=\"line3\">  echo &quot;x&quot;;\n</span>"
                "</mark><span id=\"line4\">}\n</span></pre>"),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<style"), std::string::npos) << "the style is in the shared stylesheet";
}

// Every line end PHP knows ends a line of the page; "\r\n" is one end.
TEST(SourcePage, EndsLinesWhereverPhpDoes) {
  for (const char* source : {"a\nb\nc", "a\r\nb\r\nc\r\n", "a\rb\rc\r", "a\rb\nc"}) {
    std::string html = pageOf(source, {{2, 2}});
    EXPECT_NE(html.find("<span id=\"line1\">a\n</span><mark><span id=\"line2\">b\n</span></mark>"
                        "<span id=\"line3\">c\n</span></pre>"),
              std::string::npos)
        << html;
  }
}

// The numbers of the lines inside <mark> runs, blank-separated.
std::string markedLines(const std::string& html) {
  std::string marked;
  bool inRun = false;
  std::regex tag("<(/?)mark>|<span id=\"line([0-9]+)\">");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    // The second group takes part in a match only for a line span, so it tells the two
    // alternatives apart. For a mark tag the first group always matches, perhaps as an empty
    // string, so its length decides.
    if ((*it)[2].matched) {
      if (inRun) marked += (marked.empty() ? "" : " ") + (*it)[2].str();
    } else {
      inRun = (*it)[1].length() == 0;  // "<mark>", not "</mark>"
    }
  }
  return marked;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// The page lists its copies in line order, each linked to its lines and its
// class, open while the list is short; a span without a class is not listed.
TEST(SourcePage, ListsTheCopiesWithLinksToTheirClasses) {
  // The spans are given out of line order, and {2, 3} keeps class 0, so the summary counts two
  // copies, not three.
  std::string html = pageOf("1\n2\n3\n4\n5\n6\n", {{4, 6, 7, false}, {1, 2, 3, true}, {2, 3}});
  EXPECT_NE(html.find("<details class=\"copies\" open><summary>2 copies in this file</summary>\n<ul>\n"
                      "<li><a href=\"#line1\">lines 1–2</a>: <a class=\"suspicious\" href=\"../../report.html#cluster3\">"
                      "class 3</a>, suspicious</li>\n"
                      "<li><a href=\"#line4\">lines 4–6</a>: <a href=\"../../report.html#cluster7\">class 7</a></li>\n"
                      "</ul>\n</details>\n<pre class=\"code\">"),
            std::string::npos)
      << html;
  // Thirteen is one more than the list may hold and still open by itself. The spans are identical,
  // which shows that the list keeps repeats where the highlighting merges them.
  std::vector<LineSpan> many(13, {1, 2, 1, false});
  EXPECT_NE(pageOf("1\n2\n", many).find("<details class=\"copies\"><summary>13 copies"), std::string::npos);
  EXPECT_EQ(pageOf("1\n2\n", {{1, 2}}).find("<details"), std::string::npos);
}

// Clones' spans come unsorted, nested, overlapping, adjacent and repeated,
// and may run past the end of the file.
TEST(SourcePage, HighlightsEveryLineOfAnySpan) {
  // In the first case {5, 4} is dropped as reversed, {1, 1} to {3, 3} join into 1–3, {6, 7} and
  // {6, 9} into 6–9, and {12, 14} lies past the nine lines, so 4 and 5 stay plain.
  const struct {
    std::vector<LineSpan> spans;
    const char* marked;
  } cases[] = {
      {{{6, 7}, {2, 3}, {3, 3}, {2, 2}, {1, 1}, {6, 9}, {5, 4}, {12, 14}}, "1 2 3 6 7 8 9"},
      {{{4, 4}, {5, 6}}, "4 5 6"},
      {{{8, 20}}, "8 9"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::string html = pageOf("1\n2\n3\n4\n5\n6\n7\n8\n9\n", c.spans);
    EXPECT_EQ(markedLines(html), c.marked);
    // markedLines would not notice a missing end tag. The span {8, 20} is still open when the
    // input ends, so its run is closed after the last line.
    EXPECT_EQ(occurrences(html, "<mark>"), occurrences(html, "</mark>")) << "every run is closed";
  }
}

}  // namespace
