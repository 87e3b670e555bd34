// The readiness worker: probes each running service's ports on a thread of its own (a probe can
// take seconds, the status check must not) and hands the results to the main window.
#pragma once

#include "ServiceReadiness.h"
#include "Thread.h"

#include <array>
#include <string>

class TMainForm;

// The registry path of the readiness time limit in seconds: beside the check interval, under the
// key that the string table's `res_manager_refresh_regkey` names, value "ReadyTimeout".
std::wstring ReadyTimeoutPath();
// The readiness time limit in milliseconds; DefaultReadyTimeoutSeconds when it cannot be read
// or is not a usable number of seconds.
int ReadReadyTimeout();

class TReadinessThread : public TThread {
public:
    static void Create(TMainForm* form);

protected:
    void Execute() override;

private:
    explicit TReadinessThread(TMainForm* form) : FForm(form) {}
    // The first probed port of service `index` that does not answer (0 when all answer), and
    // whether some port answered.
    int FirstSilentPort(int index, bool& anyAnswered) const;

    TMainForm* FForm;
    std::array<TReadinessState, 2> FReadiness{};
    std::array<unsigned long, 2> FProcessIds{};
    std::array<unsigned long long, 2> FNextProbe{};
};
