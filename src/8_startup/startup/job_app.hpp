#pragma once
// The transcription job queue as the application runs it.
#include <memory>

#include "3_managers/transcription_jobs/job_queue.hpp"

namespace shell {
class App;
}

namespace vimse::transcription_jobs {

// The start-up's queue: the environment read from the application's managed state, managed as
// the queue and as the history's `jobs`, with its worker started. A worker that cannot start
// stops start-up ("Failed to start the transcription job thread").
std::shared_ptr<TranscriptionJobQueue> create_transcription_job_queue(shell::App& app);

}  // namespace vimse::transcription_jobs
