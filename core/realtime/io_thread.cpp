/*
 * Runs an io_context on its own thread, kept busy by a work guard until destruction.
 */
#include "core/realtime/io_thread.h"

namespace velna::core {

IoThread::IoThread() : work_(context_.get_executor()), thread_([this] { context_.run(); }) {}

IoThread::~IoThread() {
  work_.reset();
  context_.stop();
  thread_.join();
}

}  // namespace velna::core
