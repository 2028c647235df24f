/*
 * Runs posted tasks on a Boost.Asio thread pool held behind a private implementation. stop() and
 * the destructor join the pool, so queued tasks finish first.
 */
#include "host/io/io_runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace velna::host {

struct IoRuntime::Impl {
  explicit Impl(unsigned threads) : pool(threads) {}
  boost::asio::thread_pool pool;
};

IoRuntime::IoRuntime(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}

IoRuntime::~IoRuntime() { stop(); }

void IoRuntime::post(std::function<void()> task) { boost::asio::post(impl_->pool, std::move(task)); }

void IoRuntime::stop() { impl_->pool.join(); }

}  // namespace velna::host
