// kindred-tokens [--compare] [--list FILE] [FILE...]: prints the tokens that
// kindred's scanner gives each PHP file, or compares them with the tokens of
// PHP's own tokenizer (token_get_all, through php_tokens.php, which maps the
// few places where PHP 8 names or splits tokens differently).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "phpparse/frontend.h"
#include "php_grammar.hpp"
#include "phpparse/scanner_state.h"
#include "version.h"

using namespace phpscan;

namespace {

enum ExitStatus { EXIT_SAME = 0, EXIT_DIFFERENT = 1, EXIT_USAGE = 2 };

const char* const USAGE = "Usage: kindred-tokens [--compare] [--php PROGRAM] [--list FILE] [FILE...]\n";

struct Options {
  bool compare = false;
  std::string php = "php";
  std::string script = PHP_TOKENS_SCRIPT;
  std::vector<std::string> files;
};

/// One token as "LINE KIND TEXT", the form php_tokens.php writes.
using TokenLines = std::vector<std::string>;

std::string escaped(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) {
    char c = text[i];
    out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  }
  return out;
}

// kindred's tokens of the file; the ';' that "?>" stands for is left out,
// as php_tokens.php leaves out the close tag.
TokenLines scanFile(const std::string& path) {
  TokenLines tokens;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return tokens;
  phpin = file;
  setParseFileName(path.c_str());
  phprestart(phpin);
  Tree* terminal = nullptr;
  for (int code; (code = phplex(&terminal)) > 0 && code != PHPerror;) {
    Terminal* token = terminal->toTerminal();
    if (!(code == ';' && *token->value == "?>"))
      tokens.push_back(std::to_string(token->min) + " " + tokenName(code) + " " +
                       escaped(token->value->data(), token->value->size()));
    delete terminal;
  }
  fclose(file);
  phpin = nullptr;
  return tokens;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// PHP's tokens of every file, by file; false when php could not run.
bool scanWithPhp(const Options& options, std::map<std::string, TokenLines>& byFile) {
  char listPath[] = "/tmp/kindred-tokens-XXXXXX";
  int listFd = mkstemp(listPath);
  if (listFd < 0) return false;
  close(listFd);
  {
    std::ofstream list(listPath);
    for (const std::string& file : options.files) list << file << "\n";
  }
  std::string command =
      shellQuoted(options.php) + " -d short_open_tag=1 " + shellQuoted(options.script) + " < " + listPath;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return false;
  TokenLines* current = nullptr;
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t length; (length = getline(&line, &capacity, output)) > 0;) {
    std::string text(line, line[length - 1] == '\n' ? length - 1 : length);
    if (text.rfind("== ", 0) == 0)
      current = &byFile[text.substr(3)];
    else if (current != nullptr)
      current->push_back(text);
  }
  free(line);
  unlink(listPath);
  return pclose(output) == 0;
}

struct Token {
  std::string line, kind, text;
};

Token split(const std::string& tokenLine) {
  size_t first = tokenLine.find(' ');
  size_t second = tokenLine.find(' ', first + 1);
  return {tokenLine.substr(0, first), tokenLine.substr(first + 1, second - first - 1), tokenLine.substr(second + 1)};
}

bool isKeywordText(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Equal, or a keyword where kindred's scanner knows only a name can stand.
bool sameToken(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  Token a = split(ours), b = split(theirs);
  return a.line == b.line && a.text == b.text && a.kind == "T_STRING" && isKeywordText(b.text);
}

// Reports the first difference; true when the streams agree.
bool compareFile(const std::string& path, const TokenLines& ours, const TokenLines& theirs) {
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && sameToken(ours[i], theirs[i])) i++;
  if (i == ours.size() && i == theirs.size()) return true;
  auto describe = [](const TokenLines& tokens, size_t at) {
    return at < tokens.size() ? split(tokens[at]).kind + " `" + split(tokens[at]).text + "` on line " +
                                    split(tokens[at]).line
                              : std::string("the end");
  };
  fprintf(stdout, "%s: token %zu: kindred gives %s, PHP gives %s\n", path.c_str(), i + 1,
          describe(ours, i).c_str(), describe(theirs, i).c_str());
  return false;
}

int printTokens(const Options& options) {
  for (const std::string& file : options.files) {
    printf("== %s\n", file.c_str());
    for (const std::string& token : scanFile(file)) printf("%s\n", token.c_str());
  }
  return EXIT_SAME;
}

int compareWithPhp(const Options& options) {
  std::map<std::string, TokenLines> phpTokens;
  if (!scanWithPhp(options, phpTokens)) {
    fprintf(stderr, "kindred-tokens: could not run %s %s\n", options.php.c_str(), options.script.c_str());
    return EXIT_USAGE;
  }
  int differing = 0;
  for (const std::string& file : options.files)
    if (!compareFile(file, scanFile(file), phpTokens[file])) differing++;
  fprintf(stderr, "kindred-tokens: %zu files compared, %d differ\n", options.files.size(), differing);
  return differing == 0 ? EXIT_SAME : EXIT_DIFFERENT;
}

bool readList(const char* path, std::vector<std::string>& files) {
  std::ifstream list(path);
  if (!list) return false;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--compare") {
      options.compare = true;
    } else if (argument == "--php" && hasValue) {
      options.php = argv[++i];
    } else if (argument == "--script" && hasValue) {
      options.script = argv[++i];
    } else if (argument == "--list" && hasValue) {
      if (!readList(argv[++i], options.files)) {
        fprintf(stderr, "kindred-tokens: cannot read the list %s\n", argv[i]);
        return false;
      }
    } else if (argument.rfind("--", 0) == 0) {
      fprintf(stderr, "kindred-tokens: unknown option %s\n", argv[i]);
      return false;
    } else {
      options.files.push_back(argument);
    }
  }
  return !options.files.empty();
}

// What went to standard output must have reached it: a run whose tokens or
// differences were lost fails.
int flushed(int status) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  fprintf(stderr, "kindred-tokens: cannot write standard output: %s\n", strerror(errno));
  return EXIT_USAGE;
}

int run(int argc, char** argv) {
  Options options;
  bool alone = argc == 2;
  if (alone && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) return fputs(USAGE, stdout), EXIT_SAME;
  if (alone && strcmp(argv[1], "--version") == 0) return printf("kindred-tokens %s\n", KINDRED_VERSION), EXIT_SAME;
  if (!parseOptions(argc, argv, options)) {
    fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  id_init();
  return options.compare ? compareWithPhp(options) : printTokens(options);
}

}  // namespace

int main(int argc, char** argv) { return flushed(run(argc, argv)); }
