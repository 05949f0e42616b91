# Thin layer over CMake: `make`, `make test`, `make demo`, `make sanitize`,
# `make install`, `make fuzz`, `make conformance`.
BUILD    ?= build
SANITIZE ?= build-sanitize
FUZZ     ?= build-fuzz
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
DESTDIR  ?=

.PHONY: all tools test demo sanitize install fuzz conformance java-conformance clean

all: tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

tools:
	@./scripts/ensure-tools.sh

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs, kindred(1) and the README under $(DESTDIR)$(PREFIX).
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

demo: all
	./scripts/demo.sh $(BUILD)/bin

sanitize: tools
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DKINDRED_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)

# The libFuzzer harnesses, built with clang; scripts/fuzz.sh runs them.
fuzz:
	@./scripts/ensure-tools.sh fuzz
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINDRED_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

# PHP's own test programs (fetched once, never committed) through the parser
# and the tokenizer comparison.
conformance: all
	JOBS=$(JOBS) ./scripts/php-conformance.sh $(BUILD)/bin

# The Java front end beside javac's own parser (bench/java-conformance.sh).
java-conformance: all
	./bench/java-conformance.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE) $(FUZZ)
