# Entry points; the work is done by the scripts in scripts/.
.PHONY: deps build release run test bench package clean

deps:
	scripts/deps

build: deps
	scripts/build

release: deps
	scripts/build release

# Only the program and what it runs: no tests, fuzz targets or benchmarks.
run: deps
	scripts/build dev velna
	scripts/run

test: build
	scripts/test

bench: release
	scripts/bench

# The .deb and the self-updating copy, from the release build.
package: release
	scripts/package

clean:
	rm -rf build build-release ui/dist devserver/dist
