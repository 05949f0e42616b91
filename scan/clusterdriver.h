// `kindred scan --scheduler URL` and `--local-cluster N` hand the scan to
// the Dask driver (scan/dask/), a Python program that runs the stages as
// `kindred stage` commands on the cluster's workers.
#pragma once

/// Whether the scan's arguments (after argv[1], up to a "--") name the
/// option `name` ("--accept"), alone or with "=VALUE".
bool namesOption(int argc, char** argv, const char* name);

/// Whether the scan's arguments ask for a cluster.
bool wantsCluster(int argc, char** argv);

/// Replaces this process with the driver, given the scan's arguments and
/// this program's path; returns (status 2) only when it cannot be started.
int runClusterDriver(int argc, char** argv);
