// kindred-vec: writes the characteristic vectors of one PHP file to a ".vec"
// file. The command line and the program's registry live here; the node-kind
// tables in nodetables, the passes in the driver.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "languages/languages.h"
#include "parsetree/outputfile.h"
#include "parsetree/printable.h"
#include "parsetree/synmodel.h"
#include "phpparse/frontend.h"
#include "vectors/drivework.h"
#include "vectors/nodetables.h"
#include "vectors/strhelp.h"

/// The tree being processed, for inspection in a debugger; nothing reads it.
ParseTree* global_tree_for_debugging = nullptr;

namespace {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;      // a bad command line, source file or line range
constexpr int kExitDataError = 65;  // no tree, or the vector file cannot be written
constexpr int kExitNoMemory = 71;   // an allocation failed

struct RunParameters {
  int mergeTokens = 30;
  int stride = 1;
  int mergeLists = 3;
  int startline = 0;
  int endline = -1;
  std::string sourceFile;
  std::string vectorFile;
  const char* parameterFile = nullptr;
};

// What "%d" accepts (white space, a sign, digits, anything after), but a
// number that does not fit an int does not convert.
bool readInt(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  long number = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || number > INT_MAX || number < INT_MIN) return false;
  value = static_cast<int>(number);
  return true;
}

void readIntOption(const char* text, int& value, int fallback, const char* warning) {
  if (readInt(text, value)) return;
  fprintf(stderr, "%s%s\n", warning, text);
  value = fallback;
}

void writeUsage(const char* program) {
  fprintf(stderr,
          "Usage: %s [options] [filename] \n"
          "--input-file <source file name>, or -i \n"
          "--output-file <vector file name>, or -o (default: source name plus '.vec')\n"
          "--config-file <parameter file name>, or -c (default: not use)\n"
          "--mim-token-number <number>, or -m (default: 30)\n"
          "--stride <number>, or -t (default: 1)\n"
          "--merge-list-size <number> (default: not used)\n"
          "--start-line-number <number> (default: all lines)\n"
          "--end-line-number <number> (default: same as start-line-number)\n"
          "--help or -h\n"
          "Later options can override previous options. The actual overriding order is undefined; pls avoid "
          "specifying the same parameter twice.\n",
          program);
}

const option kLongOptions[] = {
    {"input-file", required_argument, nullptr, 'i'},
    {"output-file", required_argument, nullptr, 'o'},
    {"config-file", required_argument, nullptr, 'c'},
    {"mim-token-number", required_argument, nullptr, 'm'},
    {"stride", required_argument, nullptr, 't'},
    {"merge-list-size", required_argument, nullptr, 0},
    {"start-line-number", required_argument, nullptr, 0},
    {"end-line-number", required_argument, nullptr, 0},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void readLongOnlyOption(const char* name, const char* argument, RunParameters& p) {
  if (compare_string_nocase(name, "merge-list-size") == 0)
    readIntOption(argument, p.mergeLists, 3,
                  "Warning: invalid mergeLists in option --merge-list-size (default 3): ");
  else if (compare_string_nocase(name, "start-line-number") == 0)
    readIntOption(argument, p.startline, 0,
                  "Warning: invalid startline in option --start-line-number (default: all lines): ");
  else if (compare_string_nocase(name, "end-line-number") == 0)
    readIntOption(argument, p.endline, -1,
                  "Warning: invalid endline in option --end-line-number (default: same as --start-line-number): ");
}

/// Reads the options into p; returns the exit status when the program ends here, else -1.
int readOptions(int argc, char** argv, RunParameters& p) {
  int index = 0;
  for (int c; (c = getopt_long(argc, argv, "i:o:c:m:t:h", kLongOptions, &index)) != -1;) {
    switch (c) {
      case 'i': p.sourceFile = optarg; break;
      case 'o': p.vectorFile = optarg; break;
      case 'c':
        p.parameterFile = optarg;
        TraGenMain::getParameters(optarg, p.mergeTokens, p.stride, p.mergeLists);
        break;
      case 'm':
        readIntOption(optarg, p.mergeTokens, 30, "Warning: invalid mergeTokens in option -m (default 30): ");
        break;
      case 't':
        readIntOption(optarg, p.stride, 1, "Warning: invalid mergeStride in option -t (default 1): ");
        break;
      case 0: readLongOnlyOption(kLongOptions[index].name, optarg, p); break;
      case 'h': writeUsage(argv[0]); return kExitOk;
      default: writeUsage(argv[0]); return kExitUsage;  // getopt_long has said what was wrong
    }
  }
  return -1;
}

bool readPositionalNumber(const char* text, int& value, const char* name) {
  if (readInt(text, value)) return true;
  fprintf(stderr, "Error: invalid %s: %s\n", name, text);
  return false;
}

/// The source file, then a parameter file or up to three numbers; false on a bad number.
bool readPositionals(int count, char** arguments, RunParameters& p) {
  if (count == 0) return true;
  fprintf(stderr,
          "Warning: unparsed options may be used to overload the parameters: [src file] [config-file | "
          "[min-tokens][stride][merge-list]]\n");
  p.sourceFile = arguments[0];
  if (count == 1) {
    TraGenMain::getParameters(p.parameterFile, p.mergeTokens, p.stride, p.mergeLists);
    return true;
  }
  if (count == 2) {
    TraGenMain::getParameters(arguments[1], p.mergeTokens, p.stride, p.mergeLists);
    return true;
  }
  return readPositionalNumber(arguments[1], p.mergeTokens, "mergeTokens") &&
         readPositionalNumber(arguments[2], p.stride, "mergeStride") &&
         (count == 3 || readPositionalNumber(arguments[3], p.mergeLists, "mergeLists"));
}

/// The parsed source as a ParseTree with its node-kind lists, or null after
/// the parser's message.
ParseTree* parseSource(const std::string& name) {
  id_init();
  const Language& language = languageFor(name);
  std::string error;
  ParseTree* tree = language.load(name, &error, nullptr);
  if (tree == nullptr) {
    fprintf(stderr, "%s\n", printable(error).c_str());
    return nullptr;
  }
  setVectorKinds(tree, language.vectors);
  return tree;
}

/// Runs the driver over tree into the vector file; the exit status.
int generate(ParseTree* tree, const RunParameters& p, OutputFile& out) {
  auto* driver = new TraGenMain(tree, p.mergeTokens, p.stride, p.mergeLists, out.cFile());
  bool ranged = driver->run(p.startline, p.endline);
  bool written = out.commit();
  global_tree_for_debugging = nullptr;
  delete driver;
  if (!written) {
    fprintf(stderr, "kindred-vec: %s: cannot write the vectors: %s\n", printable(out.path()).c_str(),
            out.failure().c_str());
    return kExitDataError;
  }
  return ranged ? kExitOk : kExitUsage;
}

// A file too large for the memory there is ends the run with one line, not
// an abort.
[[noreturn]] void outOfMemory() {
  static const char message[] = "kindred-vec: out of memory\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(kExitNoMemory);
}

int runGenerator(RunParameters& p) {
  fprintf(stderr, "Merging parameters: %d, %d, %d\n", p.mergeTokens, p.stride, p.mergeLists);
  // A vector header ends at a line feed: one in the name would cut it in two.
  if (p.sourceFile.find('\n') != std::string::npos) {
    fprintf(stderr, "kindred-vec: %s: the name holds a line break, which no vector header can hold\n",
            printable(p.sourceFile).c_str());
    return kExitUsage;
  }
  FILE* source = p.sourceFile.empty() ? nullptr : fopen(p.sourceFile.c_str(), "r");
  if (source == nullptr) {
    fprintf(stderr, "invalid filename: %s\n", printable(p.sourceFile).c_str());
    return kExitUsage;
  }
  fclose(source);
  ParseTree* tree = parseSource(p.sourceFile);
  if (tree == nullptr) {
    fprintf(stderr, "failed to parse file: %s\n", printable(p.sourceFile).c_str());
    return kExitDataError;
  }
  global_tree_for_debugging = tree;
  fprintf(stderr, "typeCount before init() = %d\n", tree->typeCount());
  std::string vectorFile = p.vectorFile.empty() ? p.sourceFile + ".vec" : p.vectorFile;
  // Written whole: a run that fails leaves no part of a vector file behind.
  OutputFile out(vectorFile);
  int status = kExitDataError;
  if (out.cFile() == nullptr)
    fprintf(stderr, "Warning: Can't open file for writing vectors; skip: %s\n", printable(vectorFile).c_str());
  else
    status = generate(tree, p, out);
  global_tree_for_debugging = nullptr;
  delete tree;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(outOfMemory);
  RunParameters p;
  int status = readOptions(argc, argv, p);
  if (status >= 0) return status;
  if (p.endline < 0) p.endline = p.startline;
  if (!readPositionals(argc - optind, argv + optind, p)) return kExitUsage;
  return runGenerator(p);
}
