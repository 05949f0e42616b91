// Measures FAISS's radius search against kindred-group's on the largest size
// band of a vector set: the comparison behind the choice of our own hashing.
// Built and run by group_wordpress.sh when libfaiss-dev is installed.
#include <faiss/IndexFlat.h>
#include <faiss/IndexIVFFlat.h>
#include <faiss/impl/AuxIndexStructures.h>
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "grouping/lshtuning.h"
#include "grouping/radiussearch.h"
#include "grouping/sizebands.h"
#include "grouping/vecread.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Asks for size bands up to the largest fragment's node count and returns the ids in the fullest
// one, with its radius. If no band holds a fragment, the result is empty and radius keeps the
// caller's value.
std::vector<uint32_t> largestBand(const VectorSet& vectors, double distance, long baseSize, double& radius) {
  long largest = 0;
  for (size_t id = 0; id < vectors.size(); id++) largest = std::max(largest, vectors.fragment(id).nodeCount);
  std::vector<SizeBand> bands;
  std::string error;
  computeSizeBands(distance, baseSize, largest, bands, error);
  std::vector<uint32_t> best;
  for (const SizeBand& band : bands) {
    std::vector<uint32_t> members;
    for (uint32_t id = 0; id < vectors.size(); id++)
      if (band.holds(vectors.fragment(id).nodeCount)) members.push_back(id);
    // The strict comparison keeps the earlier of two equally full bands: with 10, 40 and 40
    // members the second wins.
    if (members.size() > best.size()) best = members, radius = band.radius;
  }
  return best;
}

// Lays the vectors out row by row, as FAISS takes them: row i is ids[i], and an absent kind stays
// 0. With 100 kinds, a count of kind 7 in row 2 lands at 207.
std::vector<float> dense(const VectorSet& vectors, const std::vector<uint32_t>& ids) {
  size_t d = size_t(vectors.dimension());
  std::vector<float> data(ids.size() * d, 0.0f);
  for (size_t i = 0; i < ids.size(); i++)
    for (const SparseCount& entry : vectors.counts(ids[i])) data[i * d + entry.kind] = float(entry.count);
  return data;
}

/// Neighbour pairs FAISS finds for the queries, and the time it takes.
size_t faissPairs(faiss::Index& index, const std::vector<float>& data, const std::vector<uint32_t>& queries, size_t d,
                  float squaredRadius, double& time) {
  std::vector<float> queryData;
  // Queries are row numbers in data, not vector ids: with d at 100, query 3 copies floats 300 to
  // 399.
  for (uint32_t q : queries) queryData.insert(queryData.end(), data.begin() + long(q * d), data.begin() + long((q + 1) * d));
  faiss::RangeSearchResult result(queries.size());
  auto start = std::chrono::steady_clock::now();
  index.range_search(faiss::Index::idx_t(queries.size()), queryData.data(), squaredRadius, &result);
  time = seconds(start);
  // lims holds running totals, so its last entry counts the hits of all queries. Each query is
  // also a row of the index, at distance 0: 5000 hits for 2000 queries leave 3000 neighbours.
  return result.lims[queries.size()] - queries.size();  // less each query itself
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: group_faiss VECFILE...\n"), 2;
  omp_set_num_threads(1);  // kindred-group is single-threaded
  VectorSet vectors;
  for (int i = 1; i < argc; i++) readVectorFile(argv[i], vectors, [](const std::string& w) { std::fprintf(stderr, "%s\n", w.c_str()); });
  double radius = 0;
  std::vector<uint32_t> band = largestBand(vectors, 2.0, 50, radius);
  size_t n = band.size(), d = size_t(vectors.dimension());
  std::printf("largest band: %zu vectors of %zu kinds, radius %.3f\n", n, d, radius);
  std::printf("dense floats: %.1f MB; sparse counts: %.1f MB\n", double(n * d * 4) / 1e6, [&] {
    size_t entries = 0;
    for (uint32_t id : band) entries += vectors.counts(id).size();
    return double(entries * sizeof(SparseCount)) / 1e6;
  }());

  std::vector<uint32_t> sample(n);
  std::iota(sample.begin(), sample.end(), 0);
  // The fixed seed lets repeated runs query the same rows; a band under 2000 is queried whole.
  std::shuffle(sample.begin(), sample.end(), std::mt19937_64(5));
  sample.resize(std::min<size_t>(n, 2000));
  std::vector<float> data = dense(vectors, band);
  // FAISS compares squared L2 distances and leaves out those equal to the limit. The small
  // addition keeps them: radius 3 gives 9.001, which admits 9 but not 10.
  float squaredRadius = float(radius * radius + 1e-3);

  faiss::IndexFlatL2 flat{faiss::Index::idx_t(d)};
  flat.add(faiss::Index::idx_t(n), data.data());
  double flatTime;
  size_t exact = faissPairs(flat, data, sample, d, squaredRadius, flatTime);
  std::printf("FAISS flat (exact): %zu neighbours of %zu queries in %.2f s: %.1f s for all %zu\n", exact, sample.size(),
              flatTime, flatTime * double(n) / double(sample.size()), n);

  size_t lists = size_t(4 * std::sqrt(double(n)));
  // The IVF index keeps only a pointer to the quantizer, which must therefore outlive it.
  faiss::IndexFlatL2 quantizer{faiss::Index::idx_t(d)};
  faiss::IndexIVFFlat ivf(&quantizer, faiss::Index::idx_t(d), lists);
  auto trainStart = std::chrono::steady_clock::now();
  // Training places the list centres, which add needs to assign each vector to a list.
  ivf.train(faiss::Index::idx_t(n), data.data());
  ivf.add(faiss::Index::idx_t(n), data.data());
  double buildTime = seconds(trainStart);
  for (size_t probes : {1, 4, 16}) {
    ivf.nprobe = probes;
    double time;
    // Recall compares this count with the flat index's over the same sample, so both calls must
    // get the same queries and radius.
    size_t found = faissPairs(ivf, data, sample, d, squaredRadius, time);
    std::printf("FAISS IVF %zu lists, %zu probes: build %.1f s, recall %.2f%%, %.1f s for all\n", lists, probes, buildTime,
                100.0 * double(found) / double(std::max<size_t>(exact, 1)), time * double(n) / double(sample.size()));
  }

  // The clock covers tuning and building as well as the queries. These run over the whole band, so
  // the time is not scaled up as FAISS's is.
  auto ourStart = std::chrono::steady_clock::now();
  LshParameters parameters = tuneParameters(vectors, band, band.size(), radius, 0.97, 1);
  ProjectionBank bank(vectors.dimension(), 1);
  RadiusSearch search(vectors, band, radius, parameters, bank);
  std::vector<Neighbour> found;
  for (uint32_t q = 0; q < n; q++) search.laterNeighbours(q, found);
  double ourTime = seconds(ourStart);
  size_t ours = 0;
  std::vector<Neighbour> all;
  // The clock has stopped by now, so this check over the FAISS sample adds nothing to ourTime.
  for (uint32_t q : sample) {
    search.exactNeighbours(q, all);
    ours += all.size();
  }
  std::printf("kindred hashing (%d per table, %d tables): all %zu in %.1f s (exact check: %zu neighbours)\n",
              parameters.hashesPerTable, parameters.tables, n, ourTime, ours);
  return 0;
}
