#include "scan/sourcepage.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(SourcePage, PathsStayInsideTheReportFolder) {
  const struct {
    const char *source, *page;
  } cases[] = {
      {"examples/a.php", "examples/a.php"},
      {"./examples/./a.php", "examples/a.php"},
      {"/srv/www/a.php", "srv/www/a.php"},
      {"../../etc/passwd", "__/__/etc/passwd"},
  };
  for (const auto& c : cases) EXPECT_EQ(pagePathFor(c.source), c.page) << c.source;
}

TEST(SourcePage, NumbersAnchorsAndHighlightsLines) {
  std::istringstream source("<?php\nif ($a < 1) {\n  echo \"x\";\n}\n");
  std::ostringstream page;
  writeSourcePage(page, "a&b.php", source, {{2, 3}});
  std::string html = page.str();
  EXPECT_NE(html.find("<title>a&amp;b.php</title>"), std::string::npos);
  EXPECT_NE(html.find("<tr id=\"line1\"><td class=\"n\">1</td><td><pre>&lt;?php</pre></td></tr>"), std::string::npos);
  EXPECT_NE(html.find("<tr id=\"line2\" class=\"hl\"><td class=\"n\">2</td><td><pre>if ($a &lt; 1) {</pre>"), std::string::npos);
  EXPECT_NE(html.find("<tr id=\"line3\" class=\"hl\">"), std::string::npos);
  EXPECT_NE(html.find("<tr id=\"line4\"><td"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// Clones' spans come unsorted, nested, overlapping and repeated.
TEST(SourcePage, HighlightsEveryLineOfAnySpan) {
  std::istringstream source("1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  std::ostringstream page;
  writeSourcePage(page, "f.php", source, {{6, 7}, {2, 3}, {3, 3}, {2, 2}, {1, 1}, {6, 9}, {5, 4}, {12, 14}});
  std::string html = page.str();
  for (int line = 1; line <= 9; line++) {
    bool marked = html.find("<tr id=\"line" + std::to_string(line) + "\" class=\"hl\">") != std::string::npos;
    EXPECT_EQ(marked, line <= 3 || line >= 6) << line;
  }
}

}  // namespace
