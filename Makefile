BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test bench run clean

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

clean:
	@rm -rf $(BUILD)
