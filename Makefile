BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test bench soak run clean

# Kill rounds of `make soak`; `make test` runs a few.
SOAK_ROUNDS ?= 1000

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole app headless in the simulator, against the embedded game host: launch, login
# page, guest login, game page, a purchase and a rewarded advert.
run: build
	@$(BUILD)/vantrel-sim --pretty < hosts/sim/demo.jsonl

bench: build
	@$(BUILD)/vantrel_bench

# Purchases killed at random points, restarted on the same data folder, round after round.
# A failure names its seed: VANTREL_SOAK_SEED=<seed> replays it (VANTREL_SOAK_TRACE=1 shows
# every step).
soak: build
	@VANTREL_SOAK_ROUNDS=$(SOAK_ROUNDS) $(BUILD)/soak_tests

clean:
	@rm -rf $(BUILD)
