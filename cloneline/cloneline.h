// The clone line: one clone of a cluster on one line, the format clusters.txt,
// bugs.txt and kindred-bugs share. This module alone reads and writes it.
//
//   INDEX<tab><tab>dist:D<tab><tab>FILE NAME LINE:FIRST:COUNT NODE_KIND:K nVARs:V NUM_NODE:N TBID:B TEID:E
//
// COUNT is the number of lines the clone covers; B and E are the serial
// numbers of its first and last token.
#pragma once

#include <string>
#include <vector>

/// The facts one clone line carries.
struct CloneLine {
  long index = 0;
  float dist = 0;
  std::string file;
  long line = 0;    ///< first source line
  long offset = 0;  ///< number of source lines covered
  long tbid = 0;    ///< serial number of the first token
  long teid = 0;    ///< serial number of the last token
  int node_kind = 0;
  int node_num = 0;
  int nvars = 0;
};

/// The distance as a clone line carries it: three decimals at most, digits
/// and a dot only.
std::string formatDistance(float distance);

/// The distance a line written with it reads back as: what a clone's
/// distance is once it has been given as a clone line.
float carriedDistance(float distance);

/// The clone as one line, without its line feed.
std::string writeCloneLine(const CloneLine& clone);

/// Reads the fields of line into clone, finding each as the bug filter's
/// cluster-line patterns match it (a field that is missing reads as 0); the
/// file is left unchanged when the line names none. True when the line names
/// a file: a line without one is no clone. Null, empty and line-feed-led
/// lines change nothing.
bool readCloneLine(const char* line, CloneLine& clone);

/// A cluster as the bug filter reads it: every line with its line feed, and
/// the empty line that ends the cluster.
std::string clusterText(const std::vector<std::string>& lines);
/// The same for clones not yet written.
std::string clusterText(const std::vector<CloneLine>& clones);

/// The clones written, one line each.
std::vector<std::string> writeCloneLines(const std::vector<CloneLine>& clones);
/// The lines read, in order; false (with the first bad line's number, from 1,
/// in *badLine) when a line names no file.
bool readCloneLines(const std::vector<std::string>& lines, std::vector<CloneLine>& clones, size_t* badLine = nullptr);
