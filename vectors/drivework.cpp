/*
 * Drives vector generation for one parsed file: the constructor builds the configuration and the
 * passes that share it, and run() applies them in order. Token counts and ranges come first, then
 * either the vector of the one node found for a line range or the vectors of the whole tree. For
 * the whole tree the basic vectors are written before the merged ones, which need the tree
 * serialized first. The parameters come from the caller or from a file of up to three numbers.
 */
#include "vectors/drivework.h"

#include <cctype>
#include <climits>

#include "vectors/genlog.h"

TraGenMain::TraGenMain(ParseTree* pt, int mergeTokens, int mergeStride, int mergeLists, FILE* out)
    : parseTree(pt), outFile(out) {
  build(mergeTokens, mergeStride, mergeLists);
}

TraGenMain::TraGenMain(ParseTree* pt, const char* configFile, FILE* out) : parseTree(pt), outFile(out) {
  // The result of getParameters() is not needed: whatever it could not read keeps these values.
  int mergeTokens = 30, mergeStride = 1, mergeLists = 3;
  getParameters(configFile, mergeTokens, mergeStride, mergeLists);
  build(mergeTokens, mergeStride, mergeLists);
}

void TraGenMain::build(int mergeTokens, int mergeStride, int mergeLists) {
  // First, because every pass below is constructed from it.
  config = new TraGenConfiguration(parseTree, mergeTokens, mergeStride, mergeLists);
  tokenCounter = new TokenCounter(*config);
  tokenRangeCounter = new TokenRangeCounter(*config);
  serializer = new RelevantNoAtomicParent_TreeSerializer(*config);
  vecGenerator = new VecGenerator(*config);
  vecOutput = new TraVecOutput(*config, outFile);
}

TraGenMain::~TraGenMain() {
  // The mergers are still null if no merged vectors were made, and deleting null does nothing.
  delete tokenMerger;
  delete listMerger;
  delete vecOutput;
  delete vecGenerator;
  delete serializer;
  delete tokenCounter;
  delete tokenRangeCounter;
  delete config;
}

namespace {

enum class NumberRead { VALUE, END, NOT_A_NUMBER };

// Reads an optionally signed decimal int after white space, the way a
// formatted extraction does, but tells the end of the file from text that
// is not a number, and a number too large for an int from one that fits.
NumberRead readNumber(FILE* in, int& value) {
  int c;
  do c = getc(in);
  while (c != EOF && isspace(c));
  if (c == EOF) return NumberRead::END;
  bool negative = c == '-';
  if (c == '-' || c == '+') c = getc(in);
  long long magnitude = 0;
  bool digits = false, fits = true;
  for (; c != EOF && isdigit(c); c = getc(in)) {
    digits = true;
    magnitude = magnitude * 10 + (c - '0');
    // One more than INT_MAX is let through because -2147483648 has that magnitude; without the
    // minus sign the last check rejects it.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) {
      fits = false;
      // Starting again from zero keeps the sum from overflowing while the remaining digits are
      // consumed.
      magnitude = 0;
    }
  }
  // Leaves the character for the next call: "2x" gives 2 now and fails at the x next time.
  if (c != EOF) ungetc(c, in);
  long long number = negative ? -magnitude : magnitude;
  if (!digits || !fits || number > INT_MAX || number < INT_MIN) return NumberRead::NOT_A_NUMBER;
  // Written only on success, so a failed read leaves the caller's parameter as it was.
  value = static_cast<int>(number);
  return NumberRead::VALUE;
}

}  // namespace

bool TraGenMain::getParameters(const char* file, int& mergeTokens, int& mergeStride, int& mergeLists) {
  if (file == nullptr) return false;
  FILE* in = fopen(file, "r");
  if (in == nullptr) {
    fprintf(stderr, "Warning: can't open configuration file  `%s', use previous parameters.\n", file);
    return false;
  }
  bool valid = true;
  for (int* parameter : {&mergeTokens, &mergeStride, &mergeLists}) {
    NumberRead read = readNumber(in, *parameter);
    // A short file is valid; the parameters not reached keep their values.
    if (read == NumberRead::END) break;
    if (read == NumberRead::NOT_A_NUMBER) {
      fprintf(stderr, "Warning: invalid number in configuration file `%s', use previous parameters for the rest.\n",
              file);
      valid = false;
      break;
    }
  }
  fclose(in);
  return valid;
}

bool TraGenMain::run(int startln, int endln) {
  Tree* root = parseTree->getRoot();
  // Must come before the message, which prints the count this pass stores in the root.
  tokenCounter->traverse(root, nullptr, PREORDER);
  generatorProgress("Total counted terminals:%d\n", root->tokenCount);
  tokenRangeCounter->traverse(root, nullptr, PREORDER);
  // Together these also rule out a negative endln. The range 0 to 0 passes and means all lines.
  if (startln > endln || startln < 0) {
    fprintf(stderr, "Error: no vec. Check startln<=endln && startln>=0 && endln>=0: %d, %d\n", startln, endln);
    fprintf(stderr, "Also, startln==0 means default vec gen for all lines.\n");
    return false;
  }
  generatorProgress("Line range used: %s[%d, %d]\n", startln == 0 ? "All " : " ", startln, endln);
  if (startln != 0)
    outputLineRange(startln, endln);
  else
    outputAllLines(root);
  return true;
}

// The node of the range may be skippable or lie inside an atomic subtree:
// its vector is counted for it alone, as every vector is.
void TraGenMain::outputLineRange(int startln, int endln) {
  Tree* t = parseTree->line2Tree(startln, endln);
  // No node for these lines is no error: nothing is written and run() still returns true.
  if (t == nullptr) return;
  TreeVector* vector = vecGenerator->subtreeVector(t);
  if (vector == nullptr || !vector->output(outFile)) fprintf(stderr, "Warning: no vec.\n");
  delete vector;
}

void TraGenMain::outputAllLines(Tree* root) {
  // A positive value writes one set of basic vectors, 0 takes the multiple form, and a negative
  // value writes none.
  if (config->mergeTokens > 0)
    vecOutput->writeBasicVectors(root);
  else if (config->mergeTokens == 0)
    vecOutput->multipleWriteBasicVectors(root);
  generatorProgress("# basic vectors:%ld\n", vecOutput->nBasicVectors);
  if (config->mergeStride <= 0) return;
  outputMergedVectors(root);
}

void TraGenMain::outputMergedVectors(Tree* root) {
  // Fills serialized_tree, over which the merger below is built.
  serializer->traverse(root, nullptr, PREORDER);
  generatorProgress("Total nodes > %ld (some children of atomic nodes are skipped), # nodes in the Sq tree:%ld\n",
          serializer->next_id, serializer->sqtree_length());
  tokenMerger = new VectorMergerOnTokens(serializer->serialized_tree, *config);
  vecOutput->addMerger(tokenMerger);
  // A negative value takes the first branch here, so it still gives merged vectors though it gave
  // no basic ones.
  if (config->mergeTokens != 0)
    vecOutput->outputMergedVectors();
  else
    vecOutput->multipleOutputMergedVectors();
  generatorProgress("# vectors:%ld, including must-gen nodes:%ld\n", vecOutput->nAllOutputedVectors(),
          vecOutput->nBasicVectors);
}
