# Entry points; the work is done by the scripts in scripts/.
.PHONY: deps build release run test bench clean

deps:
	scripts/deps

build: deps
	scripts/build

release: deps
	scripts/build release

run: build
	scripts/run

test: build
	scripts/test

bench: release
	scripts/bench

clean:
	rm -rf build build-release ui/dist devserver/dist
