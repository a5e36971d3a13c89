// solvane-local-backend: the hosted backend's contract on the loopback interface.

#include "Memory.h"
#include "Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

backend::Server *runningServer = nullptr;
// The signal that asked the server to stop, 0 while none did.
volatile std::sig_atomic_t stoppedBy = 0;

void usage()
{
    std::fprintf(stderr,
                 "usage: solvane-local-backend [--port N] [--data DIR] [--llm-url URL] [--llm-model NAME]\n"
                 "  --port N         port on 127.0.0.1 (default 54421; 0 picks a free one)\n"
                 "  --data DIR       data folder (default $XDG_DATA_HOME/solvane-local-backend)\n"
                 "  --llm-url URL    OpenAI-compatible chat completions endpoint for real replies\n"
                 "                   (bearer key, if any, from SOLVANE_LLM_API_KEY)\n"
                 "  --llm-model NAME model name sent to that endpoint\n"
                 "  --test-failure-forms\n"
                 "                   let \"local-fail:CODE\" in an AI request fake that failure, and\n"
                 "                   POST /_local/fail-next fail a user's next request (tests only)\n"
                 "  --test-clock     time stands still until POST /_local/clock moves it (tests only)\n");
}

std::filesystem::path defaultDataDir()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "solvane-local-backend";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/solvane-local-backend";
    return std::filesystem::path("solvane-local-backend-data");
}

} // namespace

int main(int argc, char **argv)
{
    backend::BackendOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            const std::string text = value();
            char *end = nullptr;
            const long port = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || port < 0 || port > 65535) {
                std::fprintf(stderr, "invalid port: %s\n", text.c_str());
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--llm-url") {
            options.llmUrl = value();
        } else if (arg == "--llm-model") {
            options.llmModel = value();
        } else if (arg == "--test-failure-forms") {
            options.testFailureForms = true;
        } else if (arg == "--test-clock") {
            options.testClock = std::make_shared<backend::ManualClock>();
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    if (options.dataDir.empty())
        options.dataDir = defaultDataDir();
    std::signal(SIGPIPE, SIG_IGN);
    backend::tuneAllocator();

    try {
        backend::Server server(options);
        runningServer = &server;
        auto onSignal = [](int number) {
            stoppedBy = number;
            if (runningServer)
                runningServer->stop();
        };
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        if (!server.run()) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", options.port);
            return 1;
        }
        runningServer = nullptr;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "solvane-local-backend: %s\n", error.what());
        return 1;
    }
    // Stopped by a signal: once the server has shut down in order, the
    // process ends by that same signal, so that whatever started it can tell
    // that it was ended from outside and did not quit on its own.
    if (const int number = stoppedBy) {
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
    return 0;
}
