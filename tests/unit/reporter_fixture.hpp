// A reporter of type R writing into a string that the test reads back.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "runner/report/report_output.hpp"

template <class R>
struct ReporterFixture {
    // `args`: the reporter's constructor arguments after its output.
    template <class... Args>
    explicit ReporterFixture(Args&&... args) {
        auto owned = std::make_unique<runner::StringReportOutput>();
        output = owned.get();
        reporter = std::make_unique<R>(std::move(owned), std::forward<Args>(args)...);
    }
    const std::string& text() const { return output->text(); }

    runner::StringReportOutput* output = nullptr;
    std::unique_ptr<R> reporter;
};
