// Choosing the hashing for one radius search from a sample of its points.
#pragma once

#include <cstdint>
#include <vector>

#include "grouping/radiussearch.h"
#include "grouping/vecstore.h"
#include "grouping/workpool.h"

/// Probability that one p-stable projection puts two points at this distance
/// into the same bucket of the given width.
double collisionProbability(double distance, double bucketWidth);

/// Probability that a point at this distance shares a bucket with the query
/// in at least one table.
double findProbability(double distance, const LshParameters& parameters);

/// The cheapest hashing, by a cost model fed with distances sampled among the
/// points, that finds a neighbour at exactly the radius with probability at
/// least recall; an exhaustive scan (tables 0) when that is cheaper. The
/// first `queries` points are the ones queried, all of them are searched.
/// The pool, when given, shares out the sampling; the choice is the same.
LshParameters tuneParameters(const VectorSet& vectors, const std::vector<uint32_t>& points, size_t queries,
                             double radius, double recall, uint64_t seed, WorkPool* pool = nullptr);
