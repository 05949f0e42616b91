// The generation driver: runs the passes over one parsed file in order and
// reports their counts on standard error.
#pragma once

#include <cstdio>

#include "phpparse/frontend.h"
#include "vectors/emitwalk.h"
#include "vectors/featwalk.h"
#include "vectors/linearize.h"
#include "vectors/nodeclass.h"
#include "vectors/slidejoin.h"

/// Owns the configuration, the passes and the mergers; neither the tree nor
/// the output file.
class TraGenMain {
 public:
  ParseTree* parseTree;
  TraGenConfiguration* config;
  TokenCounter* tokenCounter;
  TokenRangeCounter* tokenRangeCounter;
  TreeSerializer* serializer;
  VecGenerator* vecGenerator;
  TraVecOutput* vecOutput;
  VectorMerger* tokenMerger = nullptr;
  VectorMerger* listMerger = nullptr;  ///< a slot for a list-window merger; run() leaves it empty
  FILE* outFile;

  TraGenMain(ParseTree* pt, int mergeTokens, int mergeStride, int mergeLists, FILE* out);
  /// Parameters 30, 1 and 3, overridden by those of the parameter file.
  TraGenMain(ParseTree* pt, const char* configFile, FILE* out);
  TraGenMain(const TraGenMain&) = delete;
  TraGenMain& operator=(const TraGenMain&) = delete;
  virtual ~TraGenMain();

  /// Reads up to three numbers (tokens, stride, lists) from file. Running out
  /// of numbers keeps the rest as they are; text that is not a number (or a
  /// number that does not fit an int) is reported and also keeps the rest,
  /// and makes the result false, as does a file that cannot be opened.
  static bool getParameters(const char* file, int& mergeTokens, int& mergeStride, int& mergeLists);

  /// Writes the vectors of lines startln to endln (all lines for startln 0);
  /// false for an unusable line range, which writes no vector.
  virtual bool run(int startln, int endln);

 private:
  void build(int mergeTokens, int mergeStride, int mergeLists);
  void outputLineRange(int startln, int endln);
  void outputAllLines(Tree* root);
  void outputMergedVectors(Tree* root);
};
