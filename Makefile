# Thin layer over CMake: `make`, `make test`, `make demo`, `make sanitize`,
# `make install`, `make deb`, `make fuzz`, `make conformance`.
BUILD    ?= build
RELEASE  ?= build-release
SANITIZE ?= build-sanitize
FUZZ     ?= build-fuzz
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
DESTDIR  ?=

.PHONY: all tools test demo sanitize release install deb fuzz conformance java-conformance clean

all: tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

tools:
	@./scripts/ensure-tools.sh build

# The tests' own tools (Dask, the SARIF multitool) only now, after the build.
test: all
	@./scripts/ensure-tools.sh test
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs alone, optimized and without the tests (so without GoogleTest),
# for install, the package and the demo.
release:
	@./scripts/ensure-tools.sh release
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target programs

# The programs (stripped), kindred(1), the README and docs/ci.md under
# $(DESTDIR)$(PREFIX).
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)" --strip

# The same as a Debian package under /usr: $(RELEASE)/kindred_VERSION_ARCH.deb.
# dpkg-shlibdeps, which names its Depends, must be there when CMake configures.
deb:
	@./scripts/ensure-tools.sh deb
	@$(MAKE) --no-print-directory release
	cd $(RELEASE) && cpack -G DEB

demo: release
	./scripts/demo.sh $(RELEASE)/bin

sanitize: tools
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DKINDRED_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)
	@./scripts/ensure-tools.sh test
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
	rm -rf $(BUILD) $(RELEASE) $(SANITIZE) $(FUZZ)
