/*
 * Checks the HTML report from its small helpers up to whole pages. The first tests call the
 * helpers for code trimming, folder bars, the SVG chart and token comparison directly, mostly
 * through tables of inputs and expected text. The later ones use a fixture that writes source
 * files to a temporary folder, takes hand-built findings about them, has the report written and
 * searches the resulting HTML. Sources have to be written before the report, since their lines are
 * quoted in it. Nearly all expectations are exact fragments of markup, so changing a tag, class or
 * attribute in the writer means changing them here too.
 */
#include "scan/htmlreport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "bugfilter/scanbase.h"
#include "scan/sourcepage.h"
#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace {

// Tab stops are every four columns, counted in the line before its indentation is removed. In
// "\t$a =\t1;" the code starts at column 4 and the second tab stands at column 8, so it becomes
// four spaces. Blank lines come out empty and don't count towards the common indentation: with "
// a" and "      b" four columns go, though an empty line stands between them. A trailing carriage
// return is dropped.
TEST(HtmlReport, TrimsCopiesToTheirOwnIndentation) {
  const struct {
    std::vector<std::string> lines, shown;
  } cases[] = {
      {{"\tif ($a) {", "\t\treturn 1;", "\t}"}, {"if ($a) {", "    return 1;", "}"}},
      {{"  \tmixed", "    four"}, {"mixed", "four"}},
      {{"\t$a =\t1;", "\t  $b"}, {"$a =    1;", "  $b"}},
      {{"\"é\"\tx"}, {"\"é\" x"}},  // é is one column, though two bytes
      {{"    a\r", "  \t", "", "      b\r"}, {"a", "", "", "  b"}},
      {{" ", "\t"}, {"", ""}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmedCode(c.lines), c.shown) << testing::PrintToString(c.lines);
}

// The bars as "folder lines/duplicated", a folder counted only for its own
// files marked with "(top)".
std::string barsOf(const FolderChart& chart) {
  std::string text = "root=" + chart.root;
  // The bars are joined in the order the chart holds them, so comparing the text checks the order
  // as well as the numbers.
  for (const FolderBar& bar : chart.bars)
    text += " | " + bar.folder + (bar.topLevelOnly ? " (top)" : "") + " " + std::to_string(bar.lines) + "/" +
            std::to_string(bar.duplicated);
  return text;
}

// Bars are expected by duplicated lines, highest first, not by size: lib with 5 of 10 comes before
// /abs with 3 of 30. With at most 4 bars, inc stays whole as 50+300+10 = 360 lines and 50+0+5 = 55
// duplicated, because splitting it into its own files and x would make five. With 1, everything
// falls to the root: 661 lines, 166 duplicated.
TEST(HtmlReport, SplitsTheLargestFoldersIntoBars) {
  // The folders inc and include share their first letters, so a chart that grouped paths by
  // characters instead of whole names would mix their counts. The folders inc and inc/x hold both
  // files and a subfolder, which is what calls for "(top)" bars.
  const std::vector<FileLines> site = {
      {"/srv/wp/index.php", 100, 10}, {"/srv/wp/admin/a.php", 200, 100}, {"/srv/wp/inc/x/b.php", 300, 0},
      {"/srv/wp/inc/c.php", 50, 50},  {"/srv/wp/inc/x/y/d.php", 10, 5},  {"/srv/wp/include/e.php", 1, 1},
  };
  const struct {
    std::vector<FileLines> files;
    size_t maxBars;
    const char* bars;
  } cases[] = {
      {site, 25,
       "root=/srv/wp | /srv/wp/admin 200/100 | /srv/wp/inc (top) 50/50 | /srv/wp (top) 100/10 | "
       "/srv/wp/inc/x/y 10/5 | /srv/wp/include 1/1 | /srv/wp/inc/x (top) 300/0"},
      {site, 4,
       "root=/srv/wp | /srv/wp/admin 200/100 | /srv/wp/inc 360/55 | /srv/wp (top) 100/10 | /srv/wp/include 1/1"},
      {site, 1, "root=/srv/wp | /srv/wp 661/166"},
      {{{"a.php", 10, 5}, {"b.php", 10, 0}}, 25, "root= |  20/5"},
      {{{"lib/a.php", 10, 5}, {"/abs/b.php", 30, 3}}, 25, "root= | lib 10/5 | /abs 30/3"},
      {{}, 25, "root="},
  };
  for (const auto& c : cases) EXPECT_EQ(barsOf(folderChart(c.files, c.maxBars)), c.bars) << c.maxBars;
}

TEST(HtmlReport, BarsHoldTheFilesUnderTheirFolder) {
  const FolderBar whole{"/srv/wp/inc", false, 0, 0}, own{"/srv/wp/inc", true, 0, 0}, here{"", false, 0, 0};
  const struct {
    const FolderBar& bar;
    const char* file;
    bool held;
  } cases[] = {
      {whole, "/srv/wp/inc/c.php", true},
      {whole, "/srv/wp/inc/x/b.php", true},
      {whole, "/srv/wp/include/e.php", false},
      {whole, "/srv/wp/a.php", false},
      {own, "/srv/wp/inc/c.php", true},
      {own, "/srv/wp/inc/x/b.php", false},
      {here, "a.php", true},
      {here, "/srv/wp/a.php", true},
  };
  for (const auto& c : cases) EXPECT_EQ(barHolds(c.bar, c.file), c.held) << c.bar.folder << " " << c.file;
}

// Each bar of the SVG as "link label width share".
std::string drawnBars(const std::string& svg) {
  // The text groups accept no "<", so a bar whose title or label was left unescaped doesn't match
  // and is missing from the result. The width is taken from the "bar" rectangle, not from the
  // "track" behind it.
  std::regex bar(
      "<a href=\"(#folder[0-9]+)\"><title>[^<]*</title><text[^>]*>([^<]*)</text>"
      "<rect class=\"track\"[^>]*/><rect class=\"bar\"[^>]* width=\"([0-9.]+)\"[^>]*/><text[^>]*>([^<]*)</text></a>");
  std::string drawn;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it)
    drawn += (drawn.empty() ? "" : " | ") + (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " +
             (*it)[4].str();
  return drawn;
}

TEST(HtmlReport, DrawsOneLinkedBarPerFolder) {
  // Built by hand instead of by folderChart, so the bars can stand in an order and with counts
  // chosen for the drawing alone. The folder with 0 lines has to give a share of 0.0% and not a
  // division by zero.
  FolderChart chart{"/srv/wp",
                    {{"/srv/wp/admin", false, 200, 100},
                     {"/srv/wp", true, 3, 3},
                     {"/srv/wp/<b>&\"x\"", false, 7, 0},
                     {"/srv/wp/empty", false, 0, 0},
                     {"/srv/wp/a/very/long/path/of/folders/that/goes/on/and/on", false, 10, 1}}};
  std::ostringstream svg;
  writeFolderChart(svg, chart);
  // Links are numbered from 1 in the order of the bars. A full bar is 400 wide, so 100 of 200
  // lines gives 50.0% and 200.0, and 1 of 10 gives 40.0. Labels are relative to the chart's root,
  // and a long one loses its beginning, keeping the innermost folders.
  EXPECT_EQ(drawnBars(svg.str()),
            "#folder1 admin/ 200.0 50.0% | #folder2 ./ (top level) 400.0 100.0% | "
            "#folder3 &lt;b&gt;&amp;&quot;x&quot;/ 0.0 0.0% | #folder4 empty/ 0.0 0.0% | "
            "#folder5 …/long/path/of/folders/that/goes/on/and/on/ 40.0 10.0%");
  EXPECT_NE(svg.str().find("<title>a/very/long/path/of/folders/that/goes/on/and/on/: 10.0% duplicated, 1 of 10 lines"),
            std::string::npos)
      << "the title names the whole folder";
  EXPECT_NE(svg.str().find("<title id=\"chart-title\">"), std::string::npos);
}

// The marked tokens of each side, joined, blanks and line ends never marked.
std::pair<std::string, std::string> markedOf(const std::string& a, const std::string& b) {
  std::vector<std::string> x = codeTokens(a), y = codeTokens(b);
  // Gives one flag for each token of either side, so each list is walked with its own flags; the
  // two sides may differ in length.
  auto [inA, inB] = differingTokens(x, y);
  std::string left, right;
  // Joining all the tokens has to give back the input, so the blanks must be tokens too. The
  // double spaces in the "$total  +=  $price;" case would otherwise be lost.
  for (size_t i = 0; i < x.size(); i++) left += inA[i] ? "[" + x[i] + "]" : x[i];
  for (size_t j = 0; j < y.size(); j++) right += inB[j] ? "[" + y[j] + "]" : y[j];
  return {left, right};
}

TEST(HtmlReport, TokenDiffMarksWhatTheOtherCopyLacks) {
  // A variable standing where the other copy has a different variable isn't marked: $total against
  // $sum stays plain while count against sizeof is marked. A variable with no counterpart is
  // marked, as $items is against an empty line. Operators are compared whole, so "<" against "<="
  // marks both, and é is marked as one character although it has two bytes.
  const struct {
    const char *a, *b, *markedA, *markedB;
  } cases[] = {
      {"if ($i < $n) {", "if ($i <= $n) {", "if ($i [<] $n) {", "if ($i [<=] $n) {"},
      {"if (!empty($x)) {", "if (empty($x)) {", "if ([!]empty($x)) {", "if (empty($x)) {"},
      {"$total += $price;", "$total  +=  $price;", "$total += $price;", "$total  +=  $price;"},
      {"foreach ($items as $item)", "", "[foreach] [(][$items] [as] [$item][)]", ""},
      {"$total = count($items);", "$sum = sizeof($list);", "$total = [count]($items);", "$sum = [sizeof]($list);"},
      {"$café = 'é';", "$cafe = 'e';", "$café = '[é]';", "$cafe = '[e]';"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(markedOf(c.a, c.b), std::make_pair(std::string(c.markedA), std::string(c.markedB))) << c.a;
}

// A report written into a folder of its own, from two source files written
// for it.
class WrittenReport : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one gets its own folder and
  // can't see another's sources or report.
  std::string dir = makeTempDir();
  void TearDown() override { fs::remove_all(dir); }

  std::string writeSource(const std::string& name, const std::string& text) {
    std::string path = dir + "/src/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is handed back.
    std::ofstream(path) << text;
    return path;
  }

  std::string writeReport(const ScanFindings& findings) {
    std::string error;
    // An EXPECT and not an ASSERT, because ASSERT macros need a function returning void. After a
    // failure the test goes on with whatever could be read.
    EXPECT_TRUE(writeHtmlReport(dir, findings, 2, error)) << error;
    return readFile(dir + "/report.html");
  }
};

CloneFinding copyOf(const std::string& file, long firstLine, long lineCount, const std::string& context,
                    const std::string& condition) {
  CloneFinding clone;
  clone.file = file;
  clone.firstLine = firstLine;
  clone.lineCount = lineCount;
  clone.contextKind = context;
  // The context line starts out as the copy's own first line, meaning no separate line above it.
  // Tests that want the enclosing `if` or `while` shown set contextLine afterwards.
  clone.contextLine = firstLine;
  clone.condition = condition;
  return clone;
}

ClusterFinding classOf(long id, std::vector<CloneFinding> clones, bool suspicious) {
  ClusterFinding cluster;
  cluster.id = id;
  cluster.clones = std::move(clones);
  // Sized from cluster.clones, because the parameter has just been moved from and its size can no
  // longer be relied on. There is one unit for each copy.
  cluster.units.assign(cluster.clones.size(), "function");
  cluster.suspicious = suspicious;
  cluster.rankLine = "Rank score: 2 * 2 =4  buggy score: 4 0 1 0 0 ";
  return cluster;
}

// A part that isn't found gives npos, which is larger than any position, so it fails an EXPECT_LT
// when it is the left operand.
size_t at(const std::string& html, const std::string& part) { return html.find(part); }

// "$a1 = 1;" to "$aN = 1;", one a line: each line tells where it is.
std::string numberedLines(int count) {
  std::string text;
  for (int line = 1; line <= count; line++) text += "$a" + std::to_string(line) + " = 1;\n";
  return text;
}

TEST_F(WrittenReport, ShowsTheSuspiciousClassFirstWithWhatDiffers) {
  std::string member = writeSource("shop/member.php", "<?php\nif ($m > 2) {\n\t$r = 1;\n}\n");
  std::string guest = writeSource("club/guest.php", "<?php\n\nwhile ($m > 2) {\n\t$r = 1;\n}\n");
  ScanFindings findings;
  findings.fileLines = {{member, 4, 3}, {guest, 5, 3}};
  findings.clusters.push_back(classOf(1, {copyOf(member, 2, 3, "if", "$m > 2"), copyOf(guest, 3, 3, "if", "$m > 2")}, false));
  std::vector<CloneFinding> copies = {copyOf(member, 3, 1, "if", "$m > 2"), copyOf(guest, 4, 1, "while", "$m > 2"),
                                      copyOf(member, 3, 1, "if", "$m > 2")};
  copies[0].contextLine = copies[2].contextLine = 2;
  copies[1].contextLine = 3;
  findings.clusters.push_back(classOf(2, copies, true));
  // Counted from 0, while the report counts copies from 1: index 1 is shown as "copy 2".
  findings.clusters[1].oddCopy = 1;
  findings.clusters[1].explanation = "Copy 2 (club/guest.php:4) is in a `while` loop, the other 2 copies are inside `if ($m > 2)`.";
  // Holds positions in findings.clusters and not ids: 1 is the second cluster, whose id is 2.
  findings.suspiciousOrder = {1};
  std::string html = writeReport(findings);
  std::string page = encodeForLink(pagePathFor(guest)) + ".html";

  size_t suspicious = at(html, "<details class=\"cluster suspicious\" id=\"cluster2\" open>");
  ASSERT_NE(suspicious, std::string::npos) << html;
  EXPECT_LT(at(html, "<h2 id=\"suspicious\">"), suspicious);
  EXPECT_LT(suspicious, at(html, "<h2 id=\"all\">"));
  EXPECT_LT(at(html, "<h2 id=\"all\">"), at(html, "<details class=\"cluster\" id=\"cluster1\" open>"));
  EXPECT_NE(at(html, "<p class=\"shown-above\"><a href=\"#cluster2\">"), std::string::npos);
  EXPECT_NE(at(html, "<p class=\"why\">Copy 2 (club/guest.php:4) is in a `while` loop, the other 2 copies are inside "
                     "`if ($m &gt; 2)`.</p>"),
            std::string::npos);
  // The odd copy first, beside one of the majority; the context line above
  // each copy is shown, and the tokens the other lacks are marked.
  size_t odd = at(html, "<div class=\"where\">copy 2: <a href=\"" + page + "\">club/guest.php</a>");
  size_t majority = at(html, "<div class=\"where\">copy 1: ");
  ASSERT_NE(odd, std::string::npos) << html;
  EXPECT_LT(odd, majority);
  EXPECT_LT(suspicious, odd);
  EXPECT_NE(html.find("<span class=\"role\">the odd copy</span>", odd), std::string::npos);
  EXPECT_NE(html.find("<span class=\"context\" style=\"counter-set:line 2\"><em class=\"diff\">while</em> ($m &gt; 2) {"
                      "\n</span><span>    $r = 1;\n</span></pre>",
                      odd),
            std::string::npos)
      << html.substr(odd);
  EXPECT_NE(html.find("<em class=\"diff\">if</em> ($m &gt; 2) {", majority), std::string::npos);
  // Of the three copies two are compared side by side, which leaves one for the folded list.
  EXPECT_LT(majority, at(html, "<details class=\"others\"><summary>The other 1 copies</summary>"));
  size_t raw = at(html, "<details class=\"raw\"><summary>");
  EXPECT_LT(suspicious, raw);
  EXPECT_LT(raw, at(html, "Rank score: 2 * 2 =4"));
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST_F(WrittenReport, ListsEveryCopyAndCutsLongOnes) {
  std::string file = writeSource("long.php", numberedLines(70));
  ScanFindings findings;
  findings.fileLines = {{file, 70, 70}};
  std::vector<CloneFinding> copies;
  // Only the first copy is longer than the 60 lines a copy may show; the other 29 are two lines
  // each and appear whole.
  for (int copy = 0; copy < 30; copy++) copies.push_back(copyOf(file, 1, copy == 0 ? 65 : 2, "file", ""));
  findings.clusters.push_back(classOf(1, copies, false));
  std::string html = writeReport(findings);
  std::string page = encodeForLink(pagePathFor(file)) + ".html";
  std::regex copy("<div class=\"copy\">");
  EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), copy), std::sregex_iterator()), 30);
  EXPECT_NE(
      html.find("<span>$a60 = 1;\n</span></pre>\n<a class=\"more\" href=\"" + page + "#line61\">… 5 more lines</a>"),
      std::string::npos);
  EXPECT_EQ(html.find("$a61"), std::string::npos);
}

// A suspicious class's copies hold every line, past the first 60 folded:
// the two compared side by side and the others alike.
TEST_F(WrittenReport, SuspiciousPanesFoldTheRestOfLongCopies) {
  std::string file = writeSource("long.php", numberedLines(70));
  ScanFindings findings;
  findings.fileLines = {{file, 70, 70}};
  std::vector<CloneFinding> copies = {copyOf(file, 1, 65, "file", ""), copyOf(file, 2, 65, "if", "$x"),
                                      copyOf(file, 3, 62, "file", "")};
  findings.clusters.push_back(classOf(1, copies, true));
  findings.clusters[0].oddCopy = 1;
  findings.suspiciousOrder = {0};
  std::string html = writeReport(findings);
  struct Case {
    const char* copy;
    std::string folded;
  } cases[] = {
      // Compared copies: the counter set anew where the fold starts.
      {"copy 2: ", "<span>$a61 = 1;\n</span></pre>\n<details class=\"more\"><summary>… 5 more lines</summary>\n"
                   "<pre class=\"code\"><span style=\"counter-set:line 61\">$a62 = 1;\n</span>"},
      {"copy 1: ", "</pre>\n<details class=\"more\"><summary>… 5 more lines</summary>\n"
                   "<pre class=\"code\"><span style=\"counter-set:line 60\">$a61 = 1;\n</span>"},
      // The others: the fold numbered on from line 63.
      {"The other 1 copies", "<details class=\"more\"><summary>… 2 more lines</summary>\n"
                             "<pre class=\"code\" style=\"counter-reset:line 62\"><span>$a63 = 1;\n</span><span>$a64 = 1;\n"
                             "</span></pre>\n</details>"},
  };
  for (const Case& c : cases) {
    // The search for the fold starts at the copy's own heading, so a fold belonging to an earlier
    // copy can't satisfy it.
    size_t copy = html.find(c.copy);
    ASSERT_NE(copy, std::string::npos) << c.copy;
    EXPECT_NE(html.find(c.folded, copy), std::string::npos) << c.copy << "\n" << html.substr(copy, 6000);
  }
  EXPECT_EQ(html.find("<a class=\"more\""), std::string::npos) << "nothing left to the file's page";
}

// A slip read past the copies' ends is shown: each compared copy through
// the line the slip was read to, and not past it.
TEST_F(WrittenReport, SlipPastTheCopiesIsShown) {
  std::string file = writeSource("slip.php", numberedLines(20));
  ScanFindings findings;
  findings.fileLines = {{file, 20, 20}};
  findings.clusters.push_back(classOf(1, {copyOf(file, 1, 3, "file", ""), copyOf(file, 10, 3, "file", "")}, true));
  findings.clusters[0].oddCopy = 1;
  findings.clusters[0].slipLastLines = {5, 14};
  findings.suspiciousOrder = {0};
  std::string html = writeReport(findings);
  for (const char* line : {"$a5 = 1;", "$a14 = 1;"}) EXPECT_NE(html.find(line), std::string::npos) << line;
  // The text includes the "$a" and the " = 1;", so "$a6 = 1;" can't be found inside a line such as
  // "$a16 = 1;".
  for (const char* line : {"$a6 = 1;", "$a15 = 1;"}) EXPECT_EQ(html.find(line), std::string::npos) << line;
}

// The folder tree goes as deep as the files: each folder with a copy holds
// its subfolders, then its files with their classes; a folder without a copy
// is left out.
TEST_F(WrittenReport, FolderTreeReachesEveryDepth) {
  std::string deep = writeSource("a/b/c/d/deep.php", numberedLines(10));
  std::string middle = writeSource("a/b/middle.php", numberedLines(10));
  std::string clean = writeSource("a/clean/clean.php", numberedLines(10));
  ScanFindings findings;
  findings.fileLines = {{deep, 10, 4}, {middle, 10, 6}, {clean, 10, 0}};
  findings.clusters.push_back(classOf(1, {copyOf(deep, 1, 4, "file", ""), copyOf(middle, 1, 4, "file", "")}, true));
  findings.clusters.push_back(classOf(2, {copyOf(middle, 5, 2, "file", ""), copyOf(middle, 8, 2, "file", "")}, false));
  std::string html = writeReport(findings);
  size_t tree = html.find("<h2 id=\"tree\">Folders</h2>\n<details class=\"tree\" open><summary>");
  ASSERT_NE(tree, std::string::npos) << html;
  // A folder's share adds up all that lies below it: 4 of 10 lines in deep.php and 6 of 10 in
  // middle.php make 10 of 20 for b/, or 50.0%. Class 2 has both its copies in middle.php and is
  // still named once there.
  std::string expected =
      "b/ · 50.0% of 20 lines duplicated</summary>\n<ul>\n"
      "<li><details class=\"tree\"><summary>c/ · 40.0% of 10 lines duplicated</summary>\n<ul>\n"
      "<li><details class=\"tree\"><summary>d/ · 40.0% of 10 lines duplicated</summary>\n<ul>\n"
      "<li class=\"file\"><a href=\"" + encodeForLink(pagePathFor(deep)) + ".html\">deep.php</a> · 40.0% of 10 lines "
      "duplicated, in class <a class=\"suspicious\" href=\"#cluster1\">1</a></li>\n</ul>\n</details>\n</li>\n"
      "</ul>\n</details>\n</li>\n"
      "<li class=\"file\"><a href=\"" + encodeForLink(pagePathFor(middle)) + ".html\">middle.php</a> · 60.0% of 10 lines "
      "duplicated, in classes <a class=\"suspicious\" href=\"#cluster1\">1</a>, <a href=\"#cluster2\">2</a></li>\n";
  EXPECT_NE(html.find(expected, tree), std::string::npos) << html.substr(tree);
  EXPECT_EQ(html.find("clean", tree), std::string::npos);
}

// A file's name and its folder's come from outside: in the report and its
// page they stay text, and in links they are percent-encoded.
TEST_F(WrittenReport, EscapesAHostileFileName) {
  // The slash inside the name makes a folder of its first part, so both a folder name and a file
  // name carry markup characters.
  std::string hostile = writeSource("\"><svg onload=alert(1)>/a&b<i>'.php", "<?php\n</pre><script>alert(1)</script>\n");
  std::string plain = writeSource("plain.php", "<?php\n$x = 1;\n");
  ScanFindings findings;
  findings.fileLines = {{hostile, 2, 2}, {plain, 2, 2}};
  findings.failures = {{dir + "/src/<u>broken.php", "<u>bad</u>"}};
  findings.clusters.push_back(classOf(1, {copyOf(hostile, 1, 2, "<if>", "$a<b"), copyOf(plain, 1, 2, "if", "")}, true));
  findings.clusters[0].explanation = "<b>" + hostile;
  findings.suspiciousOrder = {0};
  std::string html = writeReport(findings);
  // On disk the page has its plain name; only links to it use the percent-encoded one.
  std::string page = readFile(dir + "/" + pagePathFor(hostile) + ".html");
  // The searches below expect text to be absent, which an empty page would also satisfy, so the
  // test stops here if there is none.
  ASSERT_FALSE(page.empty()) << pagePathFor(hostile);
  for (const std::string* written : {&html, &page}) {
    EXPECT_EQ(written->find("<svg onload"), std::string::npos);
    EXPECT_EQ(written->find("<script"), std::string::npos);
    EXPECT_EQ(written->find("<i>"), std::string::npos);
    EXPECT_EQ(written->find("<u>"), std::string::npos);
  }
  EXPECT_NE(html.find("&quot;&gt;&lt;svg onload=alert(1)&gt;/a&amp;b&lt;i&gt;&#39;.php"), std::string::npos);
  EXPECT_NE(html.find("href=\"" + encodeForLink(pagePathFor(hostile)) + ".html#line1\""), std::string::npos);
  // Quotes, angle brackets, spaces, parentheses and "&" are encoded, while "/" and "=" stay as
  // they are, so the link still runs through the folder.
  EXPECT_NE(html.find("%22%3E%3Csvg%20onload=alert%281%29%3E/a%26b%3Ci%3E%27.php.html"), std::string::npos);
  EXPECT_NE(page.find("&lt;/pre&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/" + SOURCE_STYLESHEET));
}

}  // namespace
