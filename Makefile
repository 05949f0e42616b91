# Thin layer over CMake: `make`, `make test`, `make demo`, `make sanitize`,
# `make conformance`.
BUILD    ?= build
SANITIZE ?= build-sanitize
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all tools test demo sanitize conformance clean

all: tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

tools:
	@./scripts/ensure-tools.sh

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: all
	./scripts/demo.sh $(BUILD)/bin

sanitize: tools
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DKINDRED_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)

# PHP's own test programs (fetched once, never committed) through the parser
# and the tokenizer comparison.
conformance: all
	JOBS=$(JOBS) ./scripts/php-conformance.sh $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(SANITIZE)
