// The candidate search of `kindred scan` alone, timed over several rounds on
// one set of fragments, with a checksum of the pairs it finds, so that a
// change to the search can be timed and shown to find the same pairs:
//
//   candidate-search [-j N] [--rounds R] [--recall P] ROOT...
//
// Prints the fragments, the pairs, their checksum and each round's time
// (and the fastest) on standard output. --recall sets the chance the
// hashing is tuned to find a neighbour at the full distance (the scan's is
// 0.9), to weigh fewer tables against the pairs they lose.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "phpparse/frontend.h"
#include "scan/pipeline.h"
#include "scan/scanrun.h"
#include "scan/sourcefiles.h"
#include "scan/stages.h"

namespace {

uint64_t checksum(const std::vector<CandidatePair>& pairs) {
  uint64_t hash = 1469598103934665603ULL;
  auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ULL; };
  for (const CandidatePair& pair : pairs) {
    uint32_t distanceBits;
    std::memcpy(&distanceBits, &pair.distance, sizeof distanceBits);
    mix(pair.a), mix(pair.b), mix(distanceBits);
  }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  int rounds = 5;
  double recall = 0;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "-j" && i + 1 < argc) threads = unsigned(std::max(1, std::atoi(argv[++i])));
    else if (argument == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (argument == "--recall" && i + 1 < argc) recall = std::atof(argv[++i]);
    else roots.push_back(argument);
  }
  if (roots.empty()) {
    fprintf(stderr, "usage: candidate-search [-j N] [--rounds R] [--recall P] ROOT...\n");
    return 1;
  }
  std::vector<std::string> files;
  std::vector<FileFailure> failures;
  std::string error;
  if (!findSourceFiles(roots, SourceSelection(), files, failures, error)) {
    fprintf(stderr, "candidate-search: %s\n", error.c_str());
    return 1;
  }
  id_init();
  ScanOptions options;
  WorkPool pool(threads);
  std::vector<SourceUnits> units = unitsOfFiles(options.units, files, pool, nullptr);
  std::vector<FragmentRef> refs;
  VectorSet vectors = vectorsOfUnits(units, refs, scanDimension(units));
  CandidateOptions candidateOptions;
  candidateOptions.grouping = options.grouping;
  candidateOptions.grouping.threads = threads;
  if (recall > 0 && recall < 1) candidateOptions.grouping.recall = recall;
  candidateOptions.maxNeighbours = options.maxNeighbours;
  double fastest = 1e300;
  for (int round = 0; round < rounds; round++) {
    std::vector<CandidatePair> pairs;
    auto start = std::chrono::steady_clock::now();
    if (!findCandidates(vectors, candidateOptions, pairs, error)) {
      fprintf(stderr, "candidate-search: %s\n", error.c_str());
      return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fastest = std::min(fastest, seconds);
    if (round == 0)
      printf("%zu files, %zu fragments, %zu pairs, checksum %016llx\n", files.size(), vectors.size(), pairs.size(),
             static_cast<unsigned long long>(checksum(pairs)));
    printf("round %d: %.3f s\n", round + 1, seconds);
  }
  printf("fastest: %.3f s at -j %u\n", fastest, threads);
  return 0;
}
