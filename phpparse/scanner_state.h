// What the generated scanner and the generated parser share, and what tools
// that read the raw token stream need. Not part of the front end's interface
// (that is phpparse/frontend.h).
#pragma once

#include <cstdio>

#include "parsetree/synmodel.h"

/// The next token for the parser: its code is returned and its Terminal (owned
/// by the receiver) stored in *value; 0 at the end of the input.
int phplex(Tree** value);

// The rest carries a namespace of its own, so that another front end's
// scanner and parser link beside these.
namespace phpscan {

/// A new node of the given kind with the given children, each pointed back at
/// it, its line range and token count set from theirs, and (when this
/// thread's parse numbers tokens) its token range; lookaheadPending: the
/// parser holds a token it has read and not yet shifted.
Tree* buildNode(int kind, Tree** children, int count, bool lookaheadPending);
/// Whether this thread's parses give every node its NODE_TOKEN_RANGE as it
/// is built, numbered as TokenRangeCounter numbers them (off unless set).
void setNumberingTokens(bool numbering);
bool numberingTokens();
/// How many tokens the scanner has given since it was restarted.
long tokensScanned();
/// The node kind (grammar symbol number) of a token code.
int tokenKind(int tokenCode);
/// The name of a token code as the grammar writes it ("T_STRING", "'('").
const char* tokenName(int tokenCode);

/// Called when a parse starts: restarts the scanner on phpin unless phprestart()
/// has just done so.
void prepareScanner();
/// The line of the token read last.
int lastTokenLine();
/// The name of the stream being parsed, for messages.
const char* currentFileName();
/// Reports one problem of the parse (a line without its newline): to the
/// thread's message sink when one is set (parsePhpText), else to stderr.
void reportParseProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The generated scanner itself, behind the names above.
/// Forgets every piece of scanner state and reads from in next.
void restartScanner(FILE* in);
/// True once after restartScanner(in) when nothing has been read since.
bool claimFreshScanner(FILE* in);
/// The next token code, its Terminal stored in *value (null when there is
/// none); 0 at the end, PHPerror when the input cannot be read.
int scanToken(Tree** value);

}  // namespace phpscan
