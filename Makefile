# make run  : install missing packages, configure, build, start the program
# make test : the same set-up, then every test headless
# make tsan : every test under ThreadSanitizer in build-tsan (not part of make test)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test tsan bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	./$(BUILD_DIR)/loamwright

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) --timeout 900

# ThreadSanitizer: the whole program and its tests instrumented; Qt and GDAL
# are not, and tests/tsan.supp silences what their hidden locking makes look
# racy (the window layer's tests set tests/tsan_widgets.supp themselves;
# README, "Checking with sanitizers").
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOAMWRIGHT_BUILD_BENCH=OFF \
	  "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build build-tsan --parallel $(JOBS)
	cd build-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1" \
	  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) --timeout 1800

bench: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOAMWRIGHT_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-release --parallel $(JOBS)
	bash bench/run_all.sh build-release

clean:
	rm -rf $(BUILD_DIR) build-release build-tsan
