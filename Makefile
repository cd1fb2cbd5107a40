# Zelto Chat — the two commands are `make run` and `make test`; the rest are steps they use.
SHELL := bash
.DEFAULT_GOAL := run
BUILD_DIR := build
NPM_STAMP := node_modules/.npm-ci-stamp

# The port `make run` serves on; the interface is built to call the service there.
ZELTO_PORT ?= 8787
export ZELTO_PORT
export ZELTO_API_BASE_URL ?= http://127.0.0.1:$(ZELTO_PORT)

.PHONY: run test soak bench fuzz build ui native deps lint format clean package
# A step that fails leaves no output that a later run would take as done.
.DELETE_ON_ERROR:

## deps: Debian packages (apt-get, as root) and npm packages (npm ci), each only when missing.
deps: $(NPM_STAMP)
	@tools/install-deps.sh

$(NPM_STAMP): package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

## ui: the interface, built into dist/ with the ZELTO_* settings from the environment; built again
## only when a file it reads (tools/ui-inputs.sh) or one of those settings changed.
ui: deps dist/index.html

# Vite bakes every ZELTO_* variable into the bundle: the settings it was built with, and the list of
# its input files (a file removed or renamed changes no file's time), are kept in build/ui-settings,
# rewritten only when they differ.
UI_INPUTS := $(wildcard $(shell tools/ui-inputs.sh))
UI_SETTINGS := $(BUILD_DIR)/ui-settings
ui_settings := $(foreach v,$(sort $(filter ZELTO_% NODE_ENV,$(.VARIABLES))),$(v)=$($(v))) $(UI_INPUTS)
ifneq ($(strip $(ui_settings)),$(strip $(file < $(UI_SETTINGS))))
  $(shell mkdir -p $(BUILD_DIR))
  $(file > $(UI_SETTINGS),$(ui_settings))
endif

# Without the compressed copies, which only shipping needs (vite.config.ts): `npm run build` ships.
dist/index.html: $(UI_INPUTS) $(UI_SETTINGS) $(NPM_STAMP)
	PRECOMPRESS=0 npx vite build

## native: the C++ programs (service, desktop shell, tools) into build/bin/.
native: deps ui
	@[ -f $(BUILD_DIR)/build.ninja ] || cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR)

build: ui native

## run: the local service with a demo workspace, and the desktop app (browser mode without a display).
run: build
	tools/run.sh

## test: every test layer, with the sanitizer build beside them; ends with each layer's count and
## time and "N passed, N failed, N skipped". It builds what it needs itself (tools/run-tests.sh).
test: deps
	tools/run-tests.sh

## soak: the randomised convergence test once for each of SEEDS seeds (default 10), ending with
## "convergence: N seeds, N operations, N divergences".
soak: build
	tools/run-soak.sh $(SEEDS)

## package: the desktop app's install folder and its update archive, in build/package/ (sign it with
## build/bin/zelto-release sign; see shell/README.md). A build that trusts the development update key
## is refused unless PACKAGE_ARGS=--allow-dev-key.
package: build
	tools/package.sh $(PACKAGE_ARGS)

## fuzz: every libFuzzer target (clang, ASan + UBSan, build-asan/) for FUZZ_SECONDS each (default 60),
## printing executions and crashes.
fuzz: deps
	tools/run-fuzz.sh $(FUZZ_SECONDS)

## bench: benchmarks, each printed as a ratio to a baseline measured in the same run.
bench: build
	tools/run-benchmarks.sh

lint: deps
	npx eslint .
	npx prettier --check .
	npx tsc --noEmit -p tsconfig.json
	@files=$$(git ls-files '*.cpp' '*.h' '*.hpp'); \
	  if [ -n "$$files" ]; then clang-format --dry-run --Werror $$files; fi

format: deps
	npx prettier --write .
	@files=$$(git ls-files '*.cpp' '*.h' '*.hpp'); if [ -n "$$files" ]; then clang-format -i $$files; fi

clean:
	rm -rf $(BUILD_DIR) build-asan dist test-results
