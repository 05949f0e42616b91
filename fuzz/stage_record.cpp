// Any bytes as the record a stage reads, the stage run on it as `kindred
// stage` runs it (RECORD_STAGE: units reads an FLST, classes a UNIT,
// verdicts a JUDG; report a CLAS followed by VERD records, the input cut
// before each "KNDRVERD"). The stage refuses what it cannot trust or runs;
// whatever it writes, the next stage's reader takes. The roots are the
// example project and testdata/, as scripts/fuzz.sh makes the seeds there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "languages/languages.h"
#include "phpparse/frontend.h"
#include "scan/stagecommands.h"
#include "scan/stagerecords.h"

namespace {

std::string folder;

std::vector<std::string> recordsOf(const std::string& input) {
  if (std::string(RECORD_STAGE) != "report") return {input};
  std::vector<std::string> records;
  size_t start = 0;
  for (size_t at; (at = input.find("KNDRVERD", start + 1)) != std::string::npos; start = at)
    records.push_back(input.substr(start, at - start));
  records.push_back(input.substr(start));
  return records;
}

// The record the stage wrote must read back.
void checkWritten(const std::string& out) {
  std::string stage = RECORD_STAGE, error;
  bool read = true;
  if (stage == "units") {
    std::vector<SourceUnits> units;
    read = readUnits(out, kindsOfEveryLanguage(), units, error);
  } else if (stage == "classes") {
    ClassesOutcome outcome;
    JudgeShard shard;
    read = readClasses(out + ".classes", outcome, error) && readJudgeShard(out + ".judge.0", shard, error);
  } else if (stage == "verdicts") {
    std::vector<ClusterFinding> findings;
    read = readVerdicts(out, findings, error);
  }
  if (!read) fprintf(stderr, "the stage wrote what its reader refuses: %s\n", error.c_str()), abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  id_init();
  TokenTreeMap::init_shared_data();
  folder = "/tmp/kindred-fuzz-" RECORD_STAGE "-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  atexit([] { std::filesystem::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StageRequest request;
  request.name = RECORD_STAGE;
  request.out = folder + "/out";
  std::vector<std::string> records = recordsOf(std::string(reinterpret_cast<const char*>(data), size));
  for (size_t r = 0; r < records.size(); r++) {
    request.inputs.push_back(folder + "/in" + std::to_string(r));
    std::ofstream(request.inputs.back(), std::ios::binary) << records[r];
  }
  ScanOptions options;
  options.roots = {"examples", "testdata"};
  options.outDir = folder + "/report";
  options.jobs = 1;
  int status = runStage(request, options);
  if (status == 0 && request.name != "report") checkWritten(request.out);
  return 0;
}
