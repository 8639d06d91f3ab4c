# make        build into build/ (the executable is build/mirevale)
# make test   install what is missing, build with sanitizers, run every test
# make demo   install what is missing, build, run Mirevale on the sample project
# make bench  build and run the benchmarks
# make screenshots  draw the windows offscreen into build/screenshots/
# make install      build, then install under PREFIX (default /usr/local)
# make uninstall    remove what make install put there
# make deb          the Debian package in build-deb/, checked by lintian and installed once
# make vendor       an npm cache of the pinned tools, for installing them without a network
# make flatpak-manifest  list the npm sources of the Flatpak build and check its manifest

BUILD      ?= build
TEST_BUILD ?= build-sanitize
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps test demo bench screenshots install uninstall deb vendor flatpak-manifest format format-check headless clean

all: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DMIREVALE_SANITIZE=ON -DMIREVALE_WERROR=ON

deps:
	@./build-aux/install-deps.sh

test: deps format-check
	@$(MAKE) --no-print-directory $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

demo: deps
	@$(MAKE) --no-print-directory all
	./build-aux/demo.sh $(BUILD)/mirevale

bench:
	@MIREVALE_BENCH_PEERS=1 ./build-aux/install-deps.sh
	@$(MAKE) --no-print-directory all
	./bench/run.sh $(BUILD)

screenshots: deps
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target mirevale mirevale-screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/mirevale-screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/mirevale-screenshots $(BUILD)/screenshots --dark

PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall:
	cmake --build $(BUILD) --target uninstall

DEB_BUILD ?= build-deb
deb:
	@MIREVALE_PACKAGING=1 ./build-aux/install-deps.sh
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr -DMIREVALE_DEBIAN=ON
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/mirevale_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	./packaging/check-deb.sh $(DEB_BUILD)/mirevale_*.deb

FLATPAK_MANIFEST := packaging/flatpak/com.ondrik.mirevale.yml
flatpak-manifest:
	node packaging/flatpak/npm-sources.js > packaging/flatpak/npm-sources.json
	@if command -v flatpak-builder >/dev/null; then \
	    flatpak-builder --show-manifest $(FLATPAK_MANIFEST) >/dev/null && echo "$(FLATPAK_MANIFEST): parsed by flatpak-builder"; \
	else echo "flatpak-builder is not installed (Debian package flatpak-builder): manifest not checked"; fi

# The npm cache that `npm ci --offline` installs from (MIREVALE_NPM_CACHE=vendor/npm-cache).
vendor:
	./build-aux/vendor.sh vendor/npm-cache

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# The tree must already be formatted; `make format` fixes it.
format-check:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run -Werror

# The command line without Qt Widgets, as a server would build it, with the core tests.
HEADLESS_BUILD ?= build-headless
headless: deps
	cmake -S . -B $(HEADLESS_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DMIREVALE_GUI=OFF -DMIREVALE_WERROR=ON
	cmake --build $(HEADLESS_BUILD) -j $(JOBS)
	ctest --test-dir $(HEADLESS_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(HEADLESS_BUILD) $(DEB_BUILD)
