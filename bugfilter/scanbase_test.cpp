/*
 * Checks a clone-cluster scanner from its input lines up to its verdict. Text lines are parsed
 * into _ClonePointT records and rendered back as text, HTML and XML; clusters of such records go
 * into a TokenTreeMap, whose rules leave a filter mask and an array of scores that the report
 * decision reads. Syntax trees come from a bracket notation in which @ marks a node the test wants
 * to hold on to, and they are cached under a file name so that context lookups find them without
 * reading a file. Node kinds and the shared patterns are set up first, since trees, contextual
 * kind lists and parsing depend on them.
 */
#include "bugfilter/scanbase.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bugfilter/scanweb.h"
#include "bugfilter/test_trees.h"
#include "languages/php.h"
#include "testing/registry.h"

namespace {

// Returns the record even when the line is rejected, so a test can look at the fields that were
// filled before the rejection. Callers that don't care about the verdict leave accepted null.
_ClonePointT parsed(const std::string& line, bool* accepted = nullptr) {
  TokenTreeMap::init_shared_data();
  _ClonePointT clone;
  // parse takes a writable char pointer, so the const line is copied. This buffer dies on return
  // while the tests go on reading text and file, so the record has to hold its own copies.
  std::string writable = line;
  bool ok = clone.parse(writable.data(), TokenTreeMap::clonePatterns(), CLONE_PATTERN_COUNT);
  if (accepted != nullptr) *accepted = ok;
  return clone;
}

// Joins the ten parsed fields into one string so that a single comparison covers them and a
// failure prints the whole record. dist goes through the default stream precision of six
// significant digits, so smaller differences don't show. The raw text is not part of it.
std::string fieldsOf(const _ClonePointT& c) {
  std::ostringstream out;
  out << c.index << "|" << c.dist << "|" << c.file << "|" << c.line << "|" << c.offset << "|" << c.tbid
      << "|" << c.teid << "|" << c.node_kind << "|" << c.node_num << "|" << c.nvars;
  return out.str();
}

// The name runs from "FILE " to the last " LINE", so "FILE x LINE y LINE:3:4" yields the name "x
// LINE y". A line without a name is rejected, yet its other fields are still filled, as the row
// starting with 12 shows.
TEST(ClonePoint, ParsesFieldsWhereverTheyStand) {
  // Numbers too large for a long stop at its maximum, as strtol does, while the int fields keep
  // the low 32 bits: 2147483648 becomes -2147483648 and 4294967297, which is 2^32 + 1, becomes 1.
  // In "dist:1.2.3" the number ends at the second point, giving 1.2.
  const struct {
    const char* line;
    bool accepted;
    const char* fields;  // index|dist|file|line|offset|tbid|teid|kind|nodes|nvars
  } cases[] = {
      {"7\t\tdist:0.25\t\tFILE a/b.php LINE:10:5 NODE_KIND:3 nVARs:2 NUM_NODE:40 TBID:100 TEID:140", true,
       "7|0.25|a/b.php|10|5|100|140|3|40|2"},
      {"TEID:9 nVARs:7 FILE x.php LINE:3:4 TBID:-1", true, "0|0|x.php|3|4|-1|9|0|0|7"},
      {"FILE x LINE y LINE:3:4", true, "0|0|x LINE y|3|4|0|0|0|0|0"},
      {"dist:1.2.3 FILE f LINE:1:1", true, "0|1.2|f|1|1|0|0|0|0|0"},
      {"12 dist:3 LINE:1:2 TBID:5", false, "12|3||1|2|5|0|0|0|0"},
      {"FILE f LINE:1:1 nVARs:2147483648 NUM_NODE:4294967297", true, "0|0|f|1|1|0|0|0|1|-2147483648"},
      {"FILE f LINE:99999999999999999999:1", true, "0|0|f|9223372036854775807|1|0|0|0|0|0"},
      // A name that holds the fields' keys gives none of them.
      {"4\t\tdist:0.5\t\tFILE a TBID:1 TEID:2 LINE:1:1 NODE_KIND:5 nVARs:3 NUM_NODE:4 dist:9.php LINE:20:3 "
       "NODE_KIND:7 nVARs:1 NUM_NODE:30 TBID:100 TEID:140",
       true, "4|0.5|a TBID:1 TEID:2 LINE:1:1 NODE_KIND:5 nVARs:3 NUM_NODE:4 dist:9.php|20|3|100|140|7|30|1"},
      {"FILE 5 dist:9 TBID:7 x.php LINE:2:2", true, "0|0|5 dist:9 TBID:7 x.php|2|2|0|0|0|0|0"},
  };
  for (const auto& c : cases) {
    bool accepted = false;
    _ClonePointT clone = parsed(c.line, &accepted);
    EXPECT_EQ(accepted, c.accepted) << c.line;
    EXPECT_EQ(fieldsOf(clone), c.fields) << c.line;
    // The whole line is kept as text for the rejected row too.
    EXPECT_EQ(clone.text, c.line);
  }
}

TEST(ClonePoint, DistanceBeyondFloatBecomesInfinity) {
  // Sixty nines are about 1e60, which a double can hold but a float, ending near 3.4e38, can't.
  // Casting such a double straight to float is undefined in C++, so the reader has to produce the
  // infinity on purpose.
  _ClonePointT clone = parsed("dist:" + std::string(60, '9') + " FILE f LINE:1:1");
  EXPECT_TRUE(std::isinf(clone.dist));
}

TEST(ClonePoint, RejectsEmptyLinesWithoutTouchingTheRecord) {
  TokenTreeMap::init_shared_data();
  // The record is filled first, so that a rejected line which cleared or overwrote it would show
  // in text and file.
  _ClonePointT clone = parsed("3 FILE kept.php LINE:1:1");
  char empty[] = "";
  // A leading line feed makes the line count as empty although a complete clone line follows it.
  char ledByLineFeed[] = "\nFILE other.php LINE:2:2";
  // Without the cast the list would mix nullptr_t with char* and its element type could not be
  // deduced.
  for (char* line : {static_cast<char*>(nullptr), empty, ledByLineFeed}) {
    EXPECT_FALSE(clone.parse(line, TokenTreeMap::clonePatterns(), CLONE_PATTERN_COUNT));
    EXPECT_EQ(clone.text, "3 FILE kept.php LINE:1:1");
    EXPECT_EQ(clone.file, "kept.php");
  }
}

// Takes the record by value because the renderers are non-const members: temporaries can be
// passed, and one record can be rendered several times without one call affecting the next.
std::string rendered(_ClonePointT clone, std::ostream& (_ClonePointT::*render)(std::ostream&)) {
  std::ostringstream out;
  (clone.*render)(out);
  return out.str();
}

// The fields as the compiled patterns match them, group 1 of each, converted
// as the format says: the oracle of the reader that does without them.
std::string fieldsByPatterns(const std::string& line, bool& hasFile) {
  TokenTreeMap::init_shared_data();
  hasFile = false;
  if (line.empty() || line[0] == '\n') return fieldsOf(_ClonePointT());  // rejected unread
  std::string found[CLONE_PATTERN_COUNT];
  bool matched[CLONE_PATTERN_COUNT] = {};
  // Runs one pattern and stores the text of its group 1. regexec reports -1 for a group that took
  // no part in the match, hence the check on rm_so before cutting the text out.
  auto match = [&](int field, const std::string& text) {
    regmatch_t group[2];
    matched[field] =
        regexec(&TokenTreeMap::clonePatterns()[field], text.c_str(), 2, group, 0) == 0 && group[1].rm_so >= 0;
    if (matched[field]) found[field] = text.substr(group[1].rm_so, group[1].rm_eo - group[1].rm_so);
    return matched[field];
  };
  // The name has to be found before the other fields, because its extent decides which parts of
  // the line they may be looked for in.
  hasFile = match(ENUM_CLONE_FILE, line);
  // The other fields are matched outside the name: before it, then after it.
  std::string before = line, after;
  if (hasFile) {
    // The 5 is the length of "FILE ". For "4 FILE a LINE:1:2" the key stands at 2 and the name at
    // 7, so before is "4 FILE " and after is " LINE:1:2". Cutting the name out keeps a key inside
    // it, such as "TBID:1", from being taken for a field.
    size_t nameStart = line.find("FILE ") + 5;
    before = line.substr(0, nameStart);
    after = line.substr(nameStart + found[ENUM_CLONE_FILE].size());
  }
  // A match in front of the name wins over one behind it, so "dist:3 FILE f LINE:1:1 dist:1" gives
  // 3. Without a name, before is the whole line and after is empty.
  for (int field = 0; field < CLONE_PATTERN_COUNT; field++)
    if (field != ENUM_CLONE_FILE && !match(field, before)) match(field, after);
  _ClonePointT clone;
  // A field that didn't match counts as 0, which is also what a fresh record must hold for the
  // comparison to succeed. strtol saturates at the limits of long; the int casts below then narrow
  // the result.
  auto number = [&](int field) { return matched[field] ? strtol(found[field].c_str(), nullptr, 10) : 0; };
  clone.index = number(ENUM_CLONE_INDEX);
  double dist = matched[ENUM_CLONE_DIST] ? strtod(found[ENUM_CLONE_DIST].c_str(), nullptr) : 0;
  // The range is tested before the cast, since a double beyond FLT_MAX has no defined conversion
  // to float.
  clone.dist = dist > FLT_MAX ? INFINITY : static_cast<float>(dist);
  clone.file = found[ENUM_CLONE_FILE];
  clone.line = number(ENUM_CLONE_LINE);
  clone.offset = number(ENUM_CLONE_OFFSET);
  clone.tbid = number(ENUM_CLONE_TBID);
  clone.teid = number(ENUM_CLONE_TEID);
  clone.node_kind = static_cast<int>(number(ENUM_CLONE_NODE_KIND));
  clone.node_num = static_cast<int>(number(ENUM_CLONE_NODE_NUM));
  clone.nvars = static_cast<int>(number(ENUM_CLONE_nVARs));
  return fieldsOf(clone);
}

// The reader finds without the regex engine what the patterns match: the
// lines above, and lines pieced together from the keys, the characters that
// end their runs and the ones that start a second match.
TEST(ClonePoint, ReadFindsWhatThePatternsFind) {
  std::vector<std::string> lines = {
      "7\t\tdist:0.25\t\tFILE a/b.php LINE:10:5 NODE_KIND:3 nVARs:2 NUM_NODE:40 TBID:100 TEID:140",
      "FILE x LINE y LINE:3:4", "FILE  LINE", "FILE LINE:1:1", "x\n12 FILE a\nb LINE:1:2", "dist:. dist:x dist:7",
      "dist:\\ FILE f LINE:1:1 dist:1",
      "LINE:1 LINE:2:3 LINE::4", "TBID:- TBID:-5 TEID:-", "FILE f LINE:1:1 TBID:--3 TEID:7-"};
  // Keys stand next to their fragments, such as a lone ":" or "-", so that random joins give
  // broken keys, doubled keys and names containing keys as well as complete fields.
  const std::vector<std::string> pieces = {"FILE ", " LINE", "LINE:", "dist:", "TBID:", "TEID:", "NODE_KIND:",
                                           "NUM_NODE:", "nVARs:", ":", "-", ".", "4", "56", " ", "\n", "x"};
  // The seed is fixed, and the standard defines the numbers mt19937 yields, so a failing line
  // comes back on the next run. The plain remainder is used below because the results of the
  // library's distributions differ between implementations.
  std::mt19937 random(9);
  for (int i = 0; i < 3000; i++) {
    std::string line;
    // Joins 0 to 11 pieces. Zero pieces give an empty line, which both sides must treat as
    // rejected, with the fields of a fresh record.
    for (size_t n = random() % 12; n > 0; n--) line += pieces[random() % pieces.size()];
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    bool hasFile = false;
    std::string expected = fieldsByPatterns(line, hasFile);
    // A new record for each line, so that a field the reader doesn't find shows its initial value
    // and not one left over from the line before.
    _ClonePointT byScanning;
    // read returns whether a file name was found, which is the condition for accepting a line.
    EXPECT_EQ(byScanning.read(line.c_str()), hasFile) << line;
    EXPECT_EQ(fieldsOf(byScanning), expected) << line;
  }
}

TEST(ClonePoint, RendersAsTextHtmlAndXml) {
  _ClonePointT clone =
      parsed("3\t\tdist:0.50\t\tFILE a/b.php LINE:10:5 NODE_KIND:7 nVARs:2 NUM_NODE:40 TBID:100 TEID:140");
  // The second number of LINE is a count of lines, so its link goes to the last line of the clone:
  // 10 + 5 - 1 = 14. The text of the link stays the count, 5.
  const std::string links =
      "FILE <a href=\"a/b.php.html\">a/b.php</a> LINE:<a href=\"a/b.php.html#line10\">10</a>:"
      "<a href=\"a/b.php.html#line14\">5</a> ";
  EXPECT_EQ(rendered(clone, &_ClonePointT::out2html),
            "3\t\tdist:0.5\t\t" + links + "NODE_KIND:7 nVARs:2 NUM_NODE:40 TBID:100 TEID:140<br />\n");
  // out2html prints the distance from the parsed float and gives 0.5, whereas out2html0 keeps the
  // spelling of the line, 0.50. This is why the input is written with a trailing zero.
  EXPECT_EQ(rendered(clone, &_ClonePointT::out2html0),
            "3\t\tdist:0.50\t\t" + links + "NODE_KIND:7 nVARs:2 NUM_NODE:40 TBID:100 TEID:140<br />\n");
  // The XML attributes leave out the node count, so NUM_NODE:40 has no counterpart here.
  EXPECT_EQ(rendered(clone, &_ClonePointT::out2xml),
            "index=\"3\" dist=\"0.5\" file=\"a/b.php\" lineno=\"10\" lineoffset=\"5\" nodekind=\"7\" "
            "nvars=\"2\" tbid=\"100\" teid=\"140\" ");
  std::ostringstream text;
  text << clone;
  EXPECT_EQ(text.str(), clone.text);
}

TEST(ClonePoint, HtmlLinesAndNames) {
  // The two names lie on either side of the display limit: 56 characters are shown whole, while of
  // 57 the last 56 are shown after "...". Cutting at the front keeps the end of a path readable.
  std::string name56(56, 'n'), name57 = "x" + name56;
  // One line: both ends link to it. The end line saturates instead of overflowing.
  EXPECT_EQ(rendered(parsed("FILE f LINE:9:1"), &_ClonePointT::out2html0),
            "FILE <a href=\"f.html\">f</a> LINE:<a href=\"f.html#line9\">9</a>:<a href=\"f.html#line9\">1</a> "
            "<br />\n");
  EXPECT_NE(rendered(parsed("FILE f LINE:9223372036854775807:9"), &_ClonePointT::out2html)
                .find("#line9223372036854775807\">9<"),
            std::string::npos);
  EXPECT_NE(rendered(parsed("FILE " + name56 + " LINE:1:1"), &_ClonePointT::out2html).find(">" + name56 + "<"),
            std::string::npos);
  EXPECT_NE(rendered(parsed("FILE " + name57 + " LINE:1:1"), &_ClonePointT::out2html).find(">..." + name56 + "<"),
            std::string::npos);
}

TEST(ClonePoint, FileNamesStayTextInMarkup) {
  // The name closes an attribute and opens a tag, and a stray <b> follows the last field. The same
  // name then has to come out right in a link target, in visible text and in an XML attribute,
  // which need different encodings.
  _ClonePointT script = parsed("1 FILE \"><script>alert(1)</script>.php LINE:1:1 NODE_KIND:1 <b>");
  std::string html = rendered(script, &_ClonePointT::out2html);
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  // The link target is percent-encoded rather than entity-escaped. The slash stays as it is, so a
  // name with directories still links into them.
  EXPECT_NE(html.find("href=\"%22%3E%3Cscript%3Ealert%281%29%3C/script%3E.php.html\""), std::string::npos)
      << html;
  EXPECT_NE(html.find(">&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;.php<"), std::string::npos) << html;
  std::string kept = rendered(script, &_ClonePointT::out2html0);
  EXPECT_EQ(kept.find("<script"), std::string::npos) << kept;
  // The <b> belongs to no field, so it can reach the output only through out2html0, which works
  // from the text of the line.
  EXPECT_EQ(kept.find("<b>"), std::string::npos) << kept;
  EXPECT_NE(rendered(script, &_ClonePointT::out2xml).find("file=\"&quot;&gt;&lt;script&gt;"), std::string::npos);

  std::string scheme = rendered(parsed("FILE javascript:alert(1) LINE:1:1"), &_ClonePointT::out2html);
  EXPECT_EQ(scheme.find("href=\"javascript:"), std::string::npos) << scheme;
  // With its colon written as %3A the target is a relative file name. A bare colon would make a
  // browser read "javascript" as the scheme of the link.
  EXPECT_NE(scheme.find("href=\"javascript%3Aalert%281%29.html\""), std::string::npos) << scheme;
}

// ---------------------------------------------------------------- the engine on hand-built trees

// $a ;  if ( $b ) echo 1 ;       tokens 1-2, 3-9
const char* kIfFile =
    "[start @[top_statement_list [top_statement_list [top_statement_list]"
    "                                                @[top_statement [unticked_statement T_VARIABLE ';']]]"
    "  @[top_statement @[unticked_statement T_IF '(' [expr T_VARIABLE] ')'"
    "     @[statement @[unticked_statement T_ECHO T_LNUMBER ';']]]]]]";

// Holds the tree of kIfFile and names its marked nodes. The marks are numbered in the order the @
// signs stand in the text, so adding one to the notation shifts the indexes used in SetUp.
struct Engine : ::testing::Test {
  TreeNotation* tree = nullptr;
  Tree *lists, *plain, *ifTop, *ifStatement, *then, *echo;

  void SetUp() override {
    // Kinds are registered before the notation is read, since the tree's nodes are given by kind
    // name.
    registerPhpKinds();
    TokenTreeMap::init_shared_data();
    tree = new TreeNotation(kIfFile);
    lists = tree->marked[0], plain = tree->marked[1], ifTop = tree->marked[2];
    ifStatement = tree->marked[3], then = tree->marked[4], echo = tree->marked[5];
  }
  // Once cached, the tree is kept by the engine.
  void cache(TokenTreeMap& rules) {
    cacheTree(rules, "if.php", tree->root);
    cached = true;
  }
  void TearDown() override {
    // Deleting the notation doesn't free the nodes, so an uncached root is deleted here. A cached
    // one must be left alone: the engine holding it was a local of the test body and is already
    // gone.
    if (!cached) delete tree->root;
    delete tree;
  }
  bool cached = false;
};

TEST_F(Engine, MapsTokenRangesOntoNodes) {
  TokenTreeMap map(phpLanguage());
  cache(map);
  ParseTree* parsed = map.parseCache().treeOf("if.php");
  // The first lookup gives the smallest node covering the range, the second may land higher: for
  // tokens 7-8 they give the echo statement and the statement around it. A range past the last
  // token, 20-30, falls back to the root in the first and yields null in the second.
  const struct {
    long first, last;
    Tree *smallest, *meeting;  // tokenRange2Tree2, tokenRange2Tree1
  } cases[] = {
      {7, 9, echo, tree->root}, {7, 8, echo, then},      {2, 5, lists, lists},
      {7, 7, echo->children[0], then}, {0, 99, tree->root, tree->root}, {20, 30, tree->root, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map.tokenRange2Tree2({c.first, c.last}, parsed), c.smallest) << c.first << "-" << c.last;
    EXPECT_EQ(map.tokenRange2Tree1({c.first, c.last}, parsed), c.meeting) << c.first << "-" << c.last;
  }
  EXPECT_EQ(map.tokenRange2Tree2({1, 2}, nullptr), nullptr);
  // The path leads from the root down to the token, so its last entry is the leaf: token 8 is the
  // number after echo. The caller owns the list and deletes it. Token 10 is one past the end of
  // the file and has no path.
  std::list<Tree*>* path = map.root2Token(8, parsed);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->back(), echo->children[1]);
  delete path;
  EXPECT_EQ(map.root2Token(10, parsed), nullptr);
}

TEST_F(Engine, ContextIsNearestContextualNodeAboveTheClone) {
  ContextInconsistency_PHP php(phpLanguage());
  TokenTreeMap base(phpLanguage());
  php.initNodes(phpLanguage().contextualKinds);
  base.initNodes(phpLanguage().contextualKinds);
  cache(php);
  // The second engine gets a tree of its own because an engine keeps the tree it caches. The
  // temporary notation may go away at once; the root outlives it.
  cacheTree(base, "if.php", TreeNotation(kIfFile).root);
  std::string file = "if.php";
  Tree* baseRoot = base.parseCache().treeOf(file)->getRoot();
  // The clone spans the echo statement exactly: the search starts above it.
  EXPECT_EQ(php.getContext2(rangeOf(echo), file).context_node_begin, ifStatement);
  // Only the echo token: the base rules stop at the echo statement, the PHP
  // rules skip a plain statement.
  EXPECT_EQ(php.getContext2({7, 7}, file).context_node_begin, ifStatement);
  // The base engine works on another copy of the tree, so the node can't be compared with echo by
  // address and its kind is compared instead.
  EXPECT_EQ(base.getContext2({7, 7}, file).context_node_begin->type, echo->type);
  EXPECT_NE(base.getContext2({7, 7}, file).context_node_begin, baseRoot);
  // A stale range that covers the whole file maps to the root, whose parent is null.
  EXPECT_EQ(php.getContext2({0, 99}, file).context_node_begin, tree->root);
  EXPECT_EQ(base.getContext2({0, 99}, file).context_node_begin, baseRoot);
  // getContext1 doesn't climb to a contextual node: it begins at the clone's own statement and
  // ends at the statement around it, where getContext2 gave the if for the same range.
  _CloneContextT crude = php.getContext1(rangeOf(echo), file);
  EXPECT_EQ(crude.context_node_begin, echo);
  EXPECT_EQ(crude.context_node_end, then);
}

// A file that fails is parsed once: a broken file with many clones would
// otherwise be parsed again for every clone and every filter.
TEST_F(Engine, FileWithoutTreeHasNoContextAndIsNotRetried) {
  ContextInconsistency_PHP php(phpLanguage());
  php.initNodes(phpLanguage().contextualKinds);
  std::string missing = "/nonexistent/kindred/missing.php";
  ::testing::internal::CaptureStderr();
  _CloneContextT context = php.getContext2({1, 2}, missing);
  // The second query asks for another range of the same file, so a second attempt to open it would
  // double the message expected below.
  php.getContext2({3, 4}, missing);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't open file: " + missing + "\n");
  EXPECT_EQ(context.context_node_begin, nullptr);
  EXPECT_EQ(context.context_node_end, nullptr);
  // The failure is remembered as an entry without a tree. That is why holds is true while treeOf
  // gives null, and code using treeOf must check for null.
  EXPECT_TRUE(php.parseCache().holds(missing));
  EXPECT_EQ(php.parseCache().treeOf(missing), nullptr);
}

// An engine made for trees built by hand has no front end: it reads no
// file, whatever the file holds, and says why once.
TEST_F(Engine, WithoutALanguageNoFileIsRead) {
  // Built from a table of kinds instead of a language, the engine has no parser to call. The file
  // named below is a fixture path, so the message must be the one about the front end and not the
  // one about opening a file.
  TokenTreeMap handMade(testKinds());
  handMade.initNodes(phpLanguage().contextualKinds);
  std::string file = fixturePath("copies.php");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(handMade.getContext2({1, 2}, file).context_node_begin, nullptr);
  handMade.getContext2({3, 4}, file);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no front end reads: " + file + "\n");
  EXPECT_EQ(handMade.language(), nullptr);
}

TEST_F(Engine, UnknownContextualKindIsReportedAndSkipped) {
  TokenTreeMap map(phpLanguage());
  // The list of names ends at the null pointer. initNodes returns true when a name was unknown and
  // false when it knew them all; the known names before and after a bad one are still meant to
  // count.
  const char* names[] = {"unticked_statement", "no_such_kind", nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(map.initNodes(names));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unknown node type: no_such_kind\n");
  EXPECT_TRUE(map.isContextual(ifStatement));
  EXPECT_FALSE(map.isContextual(tree->root));
  const char* known[] = {"start", nullptr};
  EXPECT_FALSE(map.initNodes(known));
}

// ---------------------------------------------------------------- reading and writing clusters

TEST(Pipeline, ReadsUpToTheFirstEmptyLine) {
  TokenTreeMap::init_shared_data();
  registerPhpKinds();
  TokenTreeMap map(phpLanguage());
  // The line of three blanks is not an empty line: it gets a warning and reading goes on to b.php.
  // The truly empty line ends the cluster, so c.php is not read. Line numbers in the warnings
  // start at 1.
  std::istringstream in(
      "1\t\tFILE a.php LINE:1:1\nnot a clone\n   \n1\t\tFILE b.php LINE:1:1\n\n2\t\tFILE c.php LINE:1:1\n");
  ::testing::internal::CaptureStderr();
  map.readCluster(in);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: error line 2: not a clone\nWarning: error line 3:    \n");
  // Stops the test here if the count is wrong, because the next check indexes the second clone.
  ASSERT_EQ(map.clones().size(), 2u);
  EXPECT_EQ(map.clones()[1].file, "b.php");

  // Reading again replaces the former cluster, and an empty first line leaves the engine with no
  // clones at all.
  std::istringstream none("\n1\t\tFILE a.php LINE:1:1\n");
  map.readCluster(none);
  EXPECT_TRUE(map.clones().empty());
}

TEST(Pipeline, WritesRankLineAndClones) {
  TokenTreeMap::init_shared_data();
  registerPhpKinds();
  TokenTreeMap map(phpLanguage());
  std::istringstream in("1 FILE a LINE:1:1\n2 FILE b LINE:1:1\n3 FILE c LINE:1:1\n4 FILE d LINE:1:1\n");
  map.readCluster(in);
  // The five scores are printed in array order after the rank product, 3 * 4 = 12. The clone lines
  // follow unchanged.
  int scores[5] = {4, 0, 15, 0, 0};
  map.setResults(3, scores);
  std::ostringstream out;
  map.outputCluster(out);
  EXPECT_EQ(out.str(),
            "Rank score: 3 * 4 =12  buggy score: 4 0 15 0 0 \n"
            "1 FILE a LINE:1:1\n2 FILE b LINE:1:1\n3 FILE c LINE:1:1\n4 FILE d LINE:1:1\n");
}

TEST(Filters, VariablesAndLineGap) {
  TokenTreeMap::init_shared_data();
  registerPhpKinds();
  // The gap runs from the last line of one clone to the start of the next: LINE:10:5 ends at 14,
  // so LINE:30:2 is 16 away. The order in the cluster doesn't matter: 40:4 ends at 43 and 50 - 43
  // = 7. A second file gives 10000, a single clone -10000. For the variables, 4, 7 and 5 give a
  // difference of 1, not their spread of 3.
  const struct {
    std::vector<const char*> clones;
    bool same;
    int difference, gap;
  } cases[] = {
      {{"FILE a LINE:1:1 nVARs:4"}, true, 0, -10000},
      {{"FILE a LINE:10:5 nVARs:4", "FILE a LINE:30:1 nVARs:7", "FILE a LINE:90:1 nVARs:5"}, false, 1, 76},
      {{"FILE a LINE:10:5", "FILE a LINE:30:2"}, true, 0, 16},
      {{"FILE a LINE:50:3", "FILE a LINE:40:4"}, true, 0, 7},
      {{"FILE a LINE:1:1", "FILE b LINE:1:1", "FILE a LINE:14:1"}, true, 0, 10000},
      {{"FILE a LINE:1:1", "FILE a LINE:20002:1", "FILE b LINE:1:1"}, true, 0, 10000},
      // Outside input: no overflow, the score saturates.
      {{"FILE a LINE:1:1 nVARs:0", "FILE a LINE:2:1 nVARs:2147483648"}, false, 10000, 1},
      {{"FILE a LINE:99999999999999999999:1", "FILE a LINE:0:1"}, true, 0, 2147483647},
      {{"FILE a LINE:0:99999999999999999999", "FILE a LINE:5:1"}, true, 0, -10000},
  };
  for (const auto& c : cases) {
    TokenTreeMap map(phpLanguage());
    for (const char* line : c.clones) map.addClone(parsed(line));
    // filter3 has to run before the scores are read: besides returning whether the variable counts
    // agree, it leaves the difference in score 1 and the line gap in score 2.
    EXPECT_EQ(map.filter3(), c.same) << c.clones[0];
    EXPECT_EQ(map.buggyScores()[1], c.difference) << c.clones[0];
    EXPECT_EQ(map.buggyScores()[2], c.gap) << c.clones[0];
  }
}

TEST(Filters, EmptyBufferIsFilteredWithAMessage) {
  registerPhpKinds();
  ContextInconsistency_PHP php(phpLanguage());
  ::testing::internal::CaptureStderr();
  // An empty cluster counts as filtered by both questions, and both calls write the message, which
  // is why it is expected twice.
  EXPECT_TRUE(php.isAnyFiltered());
  EXPECT_TRUE(php.isAllFiltered());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "No clone cluster is in the buffer...\nNo clone cluster is in the buffer...\n");
  // The same code, -8, is expected in the C table for an empty cluster and for clones that stand
  // directly in a function.
  EXPECT_EQ(php.buggy1(), -8);
}

TEST(Report, AllFiveConditionsMustHold) {
  // Rows sit on both sides of a limit. With code 2 a variable difference of 2 passes and 3 fails;
  // a line gap of 10 passes and the row with 9 fails; codes 0 and 1 pass once the fourth score is
  // above zero. A mask of 0 fails whatever the scores.
  const struct {
    unsigned int mask;
    int scores[5];
    bool reported;
  } cases[] = {
      {1, {4, 0, 10, 0, 0}, true},   {0, {4, 0, 10, 0, 0}, false}, {7, {-8, 0, 10, 0, 0}, false},
      {7, {-5, 0, 10, 0, 0}, false}, {7, {-4, 0, 10, 0, 0}, false}, {3, {1, 0, 10, 0, 0}, false},
      {3, {1, 0, 10, 1, 0}, true},   {3, {0, 0, 10, 0, 0}, false}, {3, {0, 0, 10, 2, 0}, true},
      {5, {2, 2, 10, 0, 0}, true},   {5, {2, 3, 10, 0, 0}, false}, {1, {6, 0, 9, 0, 0}, false},
      {1, {-2, 0, 10000, 0, 0}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isClusterReported(c.mask, c.scores), c.reported) << c.mask << " " << c.scores[0];
}

}  // namespace

// ---------------------------------------------------------------- the C rules

namespace {

// Has to run before initNodes, which reports and skips a contextual kind it can't find among the
// registered ones.
void registerCKinds() {
  registerNodeKinds({"program", "fndef", "compstmt", "stmt", "select_or_iter_stmt", "simple_if", "if_prefix",
                     "do_stmt_start", "xexpr", "typename", "expr", "nonnull_exprlist", "expr_no_commas",
                     "cast_expr", "unary_expr", "unop", "extension", "primary", "IF", "ELSE", "WHILE", "DO",
                     "FOR", "SWITCH", "SIZEOF", "IDENTIFIER", "ARITHCOMPARE", "EQCOMPARE", "'('", "')'", "'{'",
                     "'}'", "';'", "','", "'!'", "'-'"});
}

// Gives each test a fresh engine, because a test may change the contextual kinds. It is made from
// the kinds alone and so has no front end: trees for it are built by hand and cached.
struct CRules : ::testing::Test {
  std::unique_ptr<TokenTreeMap> c;
  void SetUp() override {
    registerCKinds();
    TokenTreeMap::init_shared_data();
    c = std::make_unique<TokenTreeMap>(testKinds());
    c->initNodes(cCxtNodes);
  }
};

// Pieces of C, in the shapes the rules read.
const std::string kVariable = "[expr [nonnull_exprlist [expr_no_commas [cast_expr [unary_expr [primary IDENTIFIER]]]]]]";
std::string comparison(const std::string& op) {
  return "[expr [nonnull_exprlist [expr_no_commas [expr_no_commas IDENTIFIER] " + op + " [expr_no_commas IDENTIFIER]]]]";
}
// An else branch goes into rest and becomes a sibling of simple_if, not a part of it. The
// condition sits two levels down, inside if_prefix.
std::string ifStatement(const std::string& condition, const std::string& body, const std::string& rest = "") {
  return "[select_or_iter_stmt [simple_if [if_prefix IF '(' " + condition + " ')'] " + body + "]" + rest + "]";
}
std::string whileStatement(const std::string& condition, const std::string& body) {
  return "[select_or_iter_stmt WHILE '(' " + condition + " ')' " + body + "]";
}
// for ( xexpr ; xexpr ; xexpr ): the condition part is the fourth child.
std::string forStatement(const std::string& condition, const std::string& body) {
  return "[select_or_iter_stmt FOR '(' [xexpr] [xexpr " + condition + "] ';' [xexpr] ')' " + body + "]";
}
std::string doStatement(const std::string& body, const std::string& condition) {
  // The body belongs to do_stmt_start together with both keywords, so the condition follows that
  // part in the outer statement, unlike the other loops, where it comes before the body.
  return "[select_or_iter_stmt [do_stmt_start DO " + body + " WHILE] '(' " + condition + " ')' ';']";
}
std::string switchStatement(const std::string& condition, const std::string& body) {
  return "[select_or_iter_stmt SWITCH '(' " + condition + " ')' " + body + "]";
}
std::string block(const std::string& statements) { return "[stmt [compstmt '{' " + statements + " '}']]"; }
// The @ makes each use of this text one more marked node, numbered by its place in the source.
const std::string kClone = "@[stmt IDENTIFIER ';']";

TEST_F(CRules, ConditionOfEachStatementFromItOrItsLeadingPart) {
  const char* cases[] = {
      "[select_or_iter_stmt [simple_if [if_prefix IF '(' @[expr IDENTIFIER] ')'] [stmt]]]",
      "[select_or_iter_stmt [simple_if [if_prefix IF '(' @[expr IDENTIFIER] ')'] [stmt]] ELSE [stmt]]",
      "[select_or_iter_stmt WHILE '(' @[expr IDENTIFIER] ')' [stmt]]",
      "[select_or_iter_stmt SWITCH '(' @[expr IDENTIFIER] ')' [stmt]]",
      "[select_or_iter_stmt [do_stmt_start DO [stmt] WHILE] '(' @[expr IDENTIFIER] ')' ';']",
      "[select_or_iter_stmt FOR '(' [xexpr] [xexpr @[expr IDENTIFIER]] ';' [xexpr] ')' [stmt]]",
      "[select_or_iter_stmt FOR '(' [xexpr] [xexpr] ';' [xexpr] ')' [stmt]]",  // for (;;): no condition
      // Nodes shorter than the places the rules read have nothing there.
      "[select_or_iter_stmt [do_stmt_start DO [stmt] WHILE] '(']",
      "[select_or_iter_stmt [simple_if]]",
      "[select_or_iter_stmt [simple_if [if_prefix IF '(']]]",
      "[select_or_iter_stmt WHILE '(']",
      "[select_or_iter_stmt FOR '(' [xexpr]]",
      "[select_or_iter_stmt [stmt]]",
      "[select_or_iter_stmt]",
  };
  for (const char* text : cases) {
    TreeNotation t(text);
    // A row without a mark expects null, which is what markedOrNull gives for it.
    EXPECT_EQ(c->get_condition_within(t.root), markedOrNull(t)) << text;
    // The same condition must be found from the first child. A bare WHILE token has no children,
    // so the rule has to reach the condition through its parent; the childless statement is left
    // out because it has no first child.
    if (!t.root->children.empty()) {
      EXPECT_EQ(c->get_condition_within(t.root->children[0]), markedOrNull(t)) << "leading part of " << text;
    }
    delete t.root;
  }
  // Leading parts that are the root themselves have no statement above them to search.
  for (const char* alone : {"WHILE", "[do_stmt_start]", "[compstmt]"}) {
    TreeNotation t(alone);
    EXPECT_EQ(c->get_condition_within(t.root), nullptr) << alone;
    delete t.root;
  }
  EXPECT_EQ(c->get_condition_within(nullptr), nullptr);
}

TEST_F(CRules, OperatorOfACondition) {
  // The mark is the expected answer. A comma counts before what its operands hold, parentheses and
  // casts are looked through, and an expression without an operator gives its primary node. A node
  // that is no expression, like the stmt row, is returned itself, and nodes too short for their
  // shape give null.
  const char* cases[] = {
      "[expr [nonnull_exprlist [nonnull_exprlist [expr_no_commas IDENTIFIER]] @',' [expr_no_commas IDENTIFIER]]]",
      "[expr [nonnull_exprlist [expr_no_commas [expr_no_commas IDENTIFIER] @ARITHCOMPARE [expr_no_commas]]]]",
      "[expr_no_commas [cast_expr [unary_expr [unop @'!'] [cast_expr [unary_expr [primary IDENTIFIER]]]]]]",
      // Through parentheses, a cast and __extension__.
      "[primary '(' [expr [nonnull_exprlist [expr_no_commas [expr_no_commas] @EQCOMPARE [expr_no_commas]]]] ')']",
      "[cast_expr '(' [typename] ')' [cast_expr [unary_expr [unop @'-'] [cast_expr]]]]",
      "[unary_expr [extension] [cast_expr [unary_expr [unop @'-'] [cast_expr]]]]",
      "[unary_expr @SIZEOF [unary_expr]]",
      "[expr [nonnull_exprlist [expr_no_commas [cast_expr [unary_expr @[primary IDENTIFIER]]]]]]",
      "@[stmt IDENTIFIER]",
      "[expr]",
      "[nonnull_exprlist]",
      "[expr_no_commas]",
      "[cast_expr '(' [typename]]",
      "[unary_expr]",
      "[unary_expr [unop] [cast_expr]]",
  };
  for (const char* text : cases) {
    TreeNotation t(text);
    EXPECT_EQ(c->get_conditional_operator(t.root), markedOrNull(t)) << text;
    delete t.root;
  }
  EXPECT_EQ(c->get_conditional_operator(nullptr), nullptr);
  EXPECT_FALSE(c->isMainOperator(nullptr));
}

TEST_F(CRules, ContextClasses) {
  // An if and a switch form one class, while and for another, and do stands apart. A statement is
  // judged by its leading part, so it compares equal to a bare token of the same class.
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"[simple_if]", "SWITCH", true},
      {"WHILE", "FOR", true},
      {"[do_stmt_start]", "[do_stmt_start]", true},
      {"[do_stmt_start]", "WHILE", false},
      {"[select_or_iter_stmt [simple_if]]", "[select_or_iter_stmt SWITCH]", true},
      {"[select_or_iter_stmt WHILE]", "FOR", true},
      {"[select_or_iter_stmt [do_stmt_start]]", "[select_or_iter_stmt WHILE]", false},
      {"[select_or_iter_stmt [simple_if]]", "[fndef]", false},
      {"[fndef]", "[fndef]", true},
      {"[select_or_iter_stmt]", "[select_or_iter_stmt]", true},  // without a leading part: by its own kind
  };
  for (const auto& k : cases) {
    TreeNotation a(k.a), b(k.b);
    _CloneContextT x{a.root, nullptr}, y{b.root, nullptr};
    EXPECT_EQ(c->compareCContext2(x, y), k.same) << k.a << " / " << k.b;
    // Compared both ways round, so that the result can't depend on which clone comes first.
    EXPECT_EQ(c->compareCContext2(y, x), k.same) << k.b << " / " << k.a;
    delete a.root;
    delete b.root;
  }
  TreeNotation some(whileStatement(kVariable, "[stmt]"));
  // Two missing contexts count as the same class, but a missing one differs from a present one on
  // either side.
  _CloneContextT none{nullptr, nullptr}, context{some.root, nullptr};
  EXPECT_TRUE(c->compareCContext2(none, none));
  EXPECT_FALSE(c->compareCContext2(none, context));
  EXPECT_FALSE(c->compareCContext2(context, none));
  EXPECT_TRUE(c->compareCConditions(context, context));
  EXPECT_FALSE(c->compareCConditions(context, none));
  delete some.root;
}

// A leading part is lifted to its statement only when it is contextual.
TEST_F(CRules, LeadingPartStandsForItsStatementWhenContextual) {
  TreeNotation t("@[fndef [compstmt '{' @[select_or_iter_stmt @WHILE '(' " + kVariable + " ')' [stmt]] '}']]");
  Tree *function = t.marked[0], *loop = t.marked[1], *keyword = t.marked[2];
  // WHILE is not among the contextual kinds yet, so the keyword is returned as it stands.
  EXPECT_EQ(c->getContextNode(keyword), keyword);
  EXPECT_EQ(c->getContextNode(loop), loop);
  EXPECT_EQ(c->getContextParent(loop), function);
  EXPECT_EQ(c->getContextParent(function), nullptr);
  // Now WHILE is contextual and gets lifted to the loop. The parent search must then start above
  // the loop and end at the function, which is why fndef is listed too.
  const char* leadingParts[] = {"WHILE", "fndef", nullptr};
  c->initNodes(leadingParts);
  EXPECT_EQ(c->getContextNode(keyword), loop);
  EXPECT_EQ(c->getContextParent(keyword), function);
  EXPECT_EQ(c->getContextNode(nullptr), nullptr);
  EXPECT_EQ(c->getContextParent(nullptr), nullptr);
  delete t.root;
  TreeNotation alone("WHILE");  // lifted past the root: nothing above
  EXPECT_EQ(c->getContextParent(alone.root), nullptr);
  delete alone.root;
}

// One function of C with a clone (a marked statement) in each kind of
// context:
//   if (a < b) {X0}   if (c < d) {X1} else ;   if (e == f) {X2}
//   while (g) { X3  if (h < i) {X4} }   for (; j ;) {X5}   do {X6} while (k);
//   switch (m) {X7}   X8
struct CFile : CRules {
  std::string file = "c.c";
  std::vector<Tree*> clones;

  void SetUp() override {
    CRules::SetUp();
    std::string source =
        ifStatement(comparison("ARITHCOMPARE"), block(kClone)) + " " +
        ifStatement(comparison("ARITHCOMPARE"), block(kClone), " ELSE [stmt ';']") + " " +
        ifStatement(comparison("EQCOMPARE"), block(kClone)) + " " +
        whileStatement(kVariable, block(kClone + " " + ifStatement(comparison("ARITHCOMPARE"), block(kClone)))) +
        " " + forStatement(kVariable, block(kClone)) + " " + doStatement(block(kClone), kVariable) + " " +
        switchStatement(kVariable, block(kClone)) + " " + kClone;
    TreeNotation t("[program [fndef IDENTIFIER [compstmt '{' " + source + " '}']]]");
    // The pointers stay usable after the notation is gone because the engine keeps the tree, and
    // the engine lives as long as the test object.
    clones = t.marked;
    cacheTree(*c, file, t.root);
  }

  // Writes one input line per member, with the token range taken from the marked node. A negative
  // member names a file that can't be opened, and an empty list gives empty input.
  std::string cluster(const std::vector<int>& members) {
    std::string lines;
    for (int member : members)
      lines += (member < 0 ? cloneLine("/nonexistent/kindred.c", {1, 2}) : cloneLine(file, rangeOf(clones[member]))) + "\n";
    return lines;
  }
};

TEST_F(CFile, ContextsOfClones) {
  const struct {
    int clone;
    const char* context;  // its kind, or its leading part's
  } cases[] = {{0, "simple_if"}, {1, "simple_if"}, {3, "WHILE"}, {4, "simple_if"}, {5, "FOR"},
               {6, "do_stmt_start"}, {7, "SWITCH"}, {8, "fndef"}};
  for (const auto& k : cases) {
    Tree* context = c->getContext2(rangeOf(clones[k.clone]), file).context_node_begin;
    ASSERT_NE(context, nullptr);
    // The context of a control statement is its select_or_iter_stmt, which is the same kind for
    // ifs and loops, so the kind is read from its first child. A function has no such part and is
    // read directly.
    bool statement = testKinds().id2name[context->type] == "select_or_iter_stmt";
    EXPECT_EQ(testKinds().id2name[(statement ? context->children[0] : context)->type], k.context) << k.clone;
  }
  Tree* nestedIf = c->getContext2(rangeOf(clones[4]), file).context_node_begin;
  // Climbing from the if around clone 4 must arrive at the very while that is the context of clone
  // 3; the count of ifs inside loops rests on this link.
  EXPECT_EQ(c->getContextParent(nestedIf), c->getContext2(rangeOf(clones[3]), file).context_node_begin);
  // A whole statement as the clone: the search starts above it.
  Tree* loop = c->getContext2(rangeOf(clones[3]), file).context_node_begin;
  EXPECT_EQ(testKinds().id2name[c->getContext2(rangeOf(loop), file).context_node_begin->type], "fndef");
}

TEST_F(CFile, FiltersAndRankingCodes) {
  // Mask bit 1 stands for differing context classes and bit 2 for differing conditions: while and
  // do with the same plain variable give 1, two ifs with < and == give 2. In the row {4, 3} the if
  // lies inside the loop that holds the other clone, so both bits are set and ifsInLoops is 1.
  const struct {
    std::vector<int> clones;  // -1: a clone of a file that cannot be read
    unsigned int mask;
    int code, ifsInLoops;
  } cases[] = {
      {{0, 1}, 0, 4, 0},        // two ifs, operators of one kind
      {{0, 2}, 2, 4, 0},        // < and ==
      {{0, 7}, 2, 4, 0},        // if and switch: one class
      {{3, 5}, 0, -2, 0},       // while and for: one class
      {{3, 6}, 1, -2, 0},       // a do loop is its own class
      {{4, 3}, 3, 1, 1},        // the if inside the while
      {{0, 3, 8}, 3, 0, 0},
      {{7, 7, 8}, 3, -5, 0},    // switches only, and the function
      {{4, 8}, 3, -5, 0},       // ifs nested in a control statement only
      {{0, 8}, 3, 6, 0},
      {{3, 8}, 3, -4, 0},
      {{8, 8}, 0, -8, 0},
      {{-1, 0}, 3, 4, 0},       // no context: a group of its own, counted nowhere
      {{}, 0, -8, 0},
  };
  for (const auto& k : cases) {
    std::istringstream in(cluster(k.clones));
    // One engine serves the whole table, so a cluster and its results must not carry over into the
    // next row.
    c->readCluster(in);
    ::testing::internal::CaptureStderr();
    // Standard error is captured and dropped around this call, since rows such as the empty
    // cluster can write messages that are checked elsewhere.
    c->runRules();
    ::testing::internal::GetCapturedStderr();
    std::string name = ::testing::PrintToString(k.clones);
    EXPECT_EQ(c->filterMask(), k.mask) << name;
    EXPECT_EQ(c->buggyScores()[0], k.code) << name;
    EXPECT_EQ(c->buggyScores()[3], k.ifsInLoops) << name;
  }
}

}  // namespace

TEST(EscapeMarkup, EscapesEachSpecialCharacterWhereverItStands) {
  // The ampersands made by the escaping must not be escaped again, or "<" would end as "&amp;lt;".
  // The last row passes its length, 3 + 1 + 4 = 8, because a string built from the bare literal
  // would stop at the null byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&", "&amp;"},
      {"<a href=\"x\">'y'</a>", "&lt;a href=&quot;x&quot;&gt;&#39;y&#39;&lt;/a&gt;"},
      {"a && b", "a &amp;&amp; b"},
      {"$x > 1", "$x &gt; 1"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escapeMarkup(text), escaped) << text;
}
