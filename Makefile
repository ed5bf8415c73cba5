BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test bench soak run run-sim dev pages install package clean check check-thread fuzz contract

# Kill rounds of `make soak`, and the processes the promise soak shares them out to; `make
# test` runs a few in one.
SOAK_ROUNDS ?= 1000
SOAK_SHARDS ?= 8

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The desktop app against the embedded game host. With a display it opens the window (data in
# the XDG data folder). Without one it runs under Xvfb, every test service answering at once,
# through launch, login page, guest login, game page, a purchase and a rewarded advert; it
# prints the readable trace and saves screenshots under $(BUILD)/run/. Build lines go to
# $(BUILD)/run-build.log, shown only when the build fails.
RUN_SCRIPT ?= hosts/sim/demo.jsonl
run: configure
	@echo "building vantrel (log: $(BUILD)/run-build.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target vantrel > $(BUILD)/run-build.log 2>&1 \
		|| { cat $(BUILD)/run-build.log; exit 1; }
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/vantrel; \
	else \
		rm -rf $(BUILD)/run && mkdir -p $(BUILD)/run/data && \
		scripts/with-xvfb $(BUILD)/vantrel --auto --control --pretty --data $(BUILD)/run/data \
			--screenshots $(BUILD)/run < $(RUN_SCRIPT); \
	fi

# The same script headless in the simulator, on its manual clock.
run-sim: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vantrel-sim > $(BUILD)/run-build.log 2>&1 \
		|| { cat $(BUILD)/run-build.log; exit 1; }
	@$(BUILD)/vantrel-sim --pretty < $(RUN_SCRIPT)

# The desktop app with the inspector, serving the pages from web/ as they are saved (the
# embedded game host reads them at each load).
dev: configure
	@echo "building vantrel (log: $(BUILD)/run-build.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target vantrel > $(BUILD)/run-build.log 2>&1 \
		|| { cat $(BUILD)/run-build.log; exit 1; }
	@$(BUILD)/vantrel --dev --pages web

# The demo pages as a folder any static server serves as it is: $(BUILD)/pages/, its static
# data naming PAGES_SITE as both game sites and, when given, PAGES_API as the game server.
PAGES_SITE ?= http://127.0.0.1:8080
PAGES_REVIEW_SITE ?= $(PAGES_SITE)
PAGES_API ?=
pages: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vantrel-gamehost > $(BUILD)/pages-build.log 2>&1 \
		|| { cat $(BUILD)/pages-build.log; exit 1; }
	@rm -rf $(BUILD)/pages
	@$(BUILD)/vantrel-gamehost --write-pages $(BUILD)/pages --site $(PAGES_SITE) --review-site $(PAGES_REVIEW_SITE) \
		$(if $(PAGES_API),--api $(PAGES_API))

# For this user: the program, its web process extension and the desktop file that registers
# it for its links, under PREFIX.
PREFIX ?= $(HOME)/.local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)
	@-update-desktop-database $(PREFIX)/share/applications 2>/dev/null
	@-xdg-mime default vantrel.desktop x-scheme-handler/vantrel 2>/dev/null

# The Debian package of what `make install` installs, under /usr with its dependencies
# declared: $(BUILD)/vantrel_<version>_<arch>.deb.
package: build
	@cmake --build $(BUILD) --target package

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang in a
# folder of its own, with the fuzz targets run over their seed corpora. A sanitizer report
# ends the test that met it, so it fails.
CHECK_BUILD ?= build-check
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(CURDIR)/tests/sanitizers/ubsan.supp
check: setup
	@cmake -S . -B $(CHECK_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
		-DVANTREL_SANITIZE=address,undefined -DVANTREL_FUZZ=ON >/dev/null
	@cmake --build $(CHECK_BUILD) -j $(JOBS)
	@$(SANITIZER_ENV) ctest --test-dir $(CHECK_BUILD) --output-on-failure -j $(JOBS)

# The same with ThreadSanitizer.
THREAD_BUILD ?= build-thread
check-thread: setup
	@cmake -S . -B $(THREAD_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
		-DVANTREL_SANITIZE=thread -DVANTREL_FUZZ=OFF >/dev/null
	@cmake --build $(THREAD_BUILD) -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/sanitizers/tsan.supp" \
		ctest --test-dir $(THREAD_BUILD) --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, on a build instrumented for the fuzzer's coverage. New
# inputs go to $(FUZZ_BUILD)/corpus/<target>; findings to $(FUZZ_BUILD)/findings/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_TARGETS = $(basename $(notdir $(wildcard fuzz/*.cpp)))
fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
		-DCMAKE_CXX_FLAGS=-O1 -DVANTREL_SANITIZE=address,undefined -DVANTREL_FUZZ=ON \
		-DVANTREL_FUZZ_COVERAGE=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p $(FUZZ_BUILD)/findings
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
		if ! $(SANITIZER_ENV) $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_BUILD)/findings/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t \
			> $(FUZZ_BUILD)/fuzz_$$t.log 2>&1; then tail -n 40 $(FUZZ_BUILD)/fuzz_$$t.log; exit 1; fi; \
		grep -E '^stat::(number_of_executed_units|peak_rss_mb)' $(FUZZ_BUILD)/fuzz_$$t.log; \
	done

# The desktop bridge's throughput and the app's start-up need an X server of their own;
# VANTREL_BENCH_MESSAGES sets the burst, VANTREL_BENCH_RUNS the starts (see bench/README.md).
# The app beside the anchor: BENCH_RUNS alternating starts of each, BENCH_IDLE_SECONDS at rest.
BENCH_RUNS ?= 5
BENCH_IDLE_SECONDS ?= 10
bench: build
	@$(BUILD)/vantrel_bench
	@scripts/with-xvfb $(BUILD)/vantrel_desktop_bench
	@scripts/with-xvfb $(BUILD)/vantrel_startup_bench
	@scripts/with-xvfb $(BUILD)/vantrel_desktop_compare --vantrel $(BUILD)/vantrel --anchor $(BUILD)/vantrel-anchor \
		--runs $(BENCH_RUNS) --idle $(BENCH_IDLE_SECONDS)

# Purchases killed at random points, restarted on the same data folder, round after round;
# the promise soak's rounds run in SOAK_SHARDS processes, each with its own seed and folders;
# then the demo page's flow under random faults, a fresh folder and seed each round.
# A failure names its seed: VANTREL_SOAK_SEED=<seed> VANTREL_SOAK_SHARDS=1 replays it
# (VANTREL_SOAK_TRACE=1 shows every step).
soak: build
	@VANTREL_SOAK_ROUNDS=$(SOAK_ROUNDS) VANTREL_SOAK_SHARDS=$(SOAK_SHARDS) $(BUILD)/soak_tests

# web/vantrel-bridge.d.ts and web/CONTRACT.md from the page contract, web/contract/contract.json.
contract:
	@node web/contract/generate.js

clean:
	@rm -rf $(BUILD)
