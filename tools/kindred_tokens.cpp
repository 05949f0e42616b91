// kindred-tokens [--compare] [--list FILE] [FILE...]: prints the tokens that
// kindred's scanner gives each PHP file, or compares them with the tokens of
// PHP's own tokenizer (token_get_all, through php_tokens.php, which maps the
// few places where PHP 8 names or splits tokens differently).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "parsetree/outputfile.h"
#include "phpparse/frontend.h"
#include "php_grammar.hpp"
#include "phpparse/scanner_state.h"
#include "version.h"

using namespace phpscan;

namespace {

// EXIT_USAGE also stands for a PHP run that failed and for output that could not be written.
enum ExitStatus { EXIT_SAME = 0, EXIT_DIFFERENT = 1, EXIT_USAGE = 2 };

const char* const USAGE = "Usage: kindred-tokens [--compare] [--php PROGRAM] [--list FILE] [FILE...]\n";

struct Options {
  bool compare = false;
  std::string php = "php";
  std::string script = PHP_TOKENS_SCRIPT;
  std::vector<std::string> files;
};

// Why standard output did not take what was put there, from the call that
// failed; empty while it took everything.
std::string outputFailure;

void put(const std::string& text) {
  if (fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputFailure.empty())
    outputFailure = strerror(errno);
}

/// One token as "LINE KIND TEXT", the form php_tokens.php writes.
using TokenLines = std::vector<std::string>;

// Keeps a token on one line, as the comparison works line by line. Backslashes are doubled so that
// a real newline, written as \n, differs from a backslash followed by an n in the source.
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

// A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
// quote added and the quoting reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The files, one a line, into a fresh file for php to read; false with the
// reason in error.
bool writeFileList(const Options& options, char* listPath, std::string& error) {
  int listFd = mkstemp(listPath);
  if (listFd < 0) return error = std::string("cannot make a file in /tmp: ") + strerror(errno), false;
  close(listFd);
  OutputFile list(listPath, OutputFile::IN_PLACE);
  for (const std::string& file : options.files) list.stream() << file << "\n";
  if (list.commit()) return true;
  unlink(listPath);
  return error = std::string("cannot write ") + listPath + ": " + list.failure(), false;
}

// PHP's tokens of every file, by file; false with the reason in error when
// php could not run.
bool scanWithPhp(const Options& options, std::map<std::string, TokenLines>& byFile, std::string& error) {
  char listPath[] = "/tmp/kindred-tokens-XXXXXX";
  if (!writeFileList(options, listPath, error)) return false;
  std::string command =
      shellQuoted(options.php) + " -d short_open_tag=1 " + shellQuoted(options.script) + " < " + listPath;
  error = "could not run " + options.php + " " + options.script;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return unlink(listPath), false;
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

// Cuts at the first two spaces only, since the text may hold more: "4 T_COMMENT // a b" gives "4",
// "T_COMMENT" and "// a b".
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
  // The allowance goes one way: our "7 T_STRING list" matches PHP's "7 T_LIST list", but our
  // T_LIST does not match PHP's T_STRING. Line and text must be equal in any case.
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
  put(path + ": token " + std::to_string(i + 1) + ": kindred gives " + describe(ours, i) + ", PHP gives " +
      describe(theirs, i) + "\n");
  return false;
}

int printTokens(const Options& options) {
  for (const std::string& file : options.files) {
    put("== " + file + "\n");
    for (const std::string& token : scanFile(file)) put(token + "\n");
  }
  return EXIT_SAME;
}

int compareWithPhp(const Options& options) {
  std::map<std::string, TokenLines> phpTokens;
  std::string error;
  if (!scanWithPhp(options, phpTokens, error)) {
    fprintf(stderr, "kindred-tokens: %s\n", error.c_str());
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
    // An option that lacks its value, such as a final "--php", fails the tests below that need one
    // and ends up as an unknown option.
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
  // No files at all is a usage error, also when a list was read but had only empty lines.
  return !options.files.empty();
}

// What went to standard output must have reached it: a run whose tokens or
// differences were lost fails, with the reason of the write that failed.
int flushed(int status) {
  std::string reason;
  if (writeAndFlush(stdout, "", reason) && outputFailure.empty()) return status;
  fprintf(stderr, "kindred-tokens: cannot write standard output: %s\n",
          (outputFailure.empty() ? reason : outputFailure).c_str());
  return EXIT_USAGE;
}

int run(int argc, char** argv) {
  Options options;
  bool alone = argc == 2;
  if (alone && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) return put(USAGE), EXIT_SAME;
  if (alone && strcmp(argv[1], "--version") == 0)
    return put(std::string("kindred-tokens ") + KINDRED_VERSION + "\n"), EXIT_SAME;
  if (!parseOptions(argc, argv, options)) {
    fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  id_init();
  return options.compare ? compareWithPhp(options) : printTokens(options);
}

}  // namespace

int main(int argc, char** argv) { return flushed(run(argc, argv)); }
