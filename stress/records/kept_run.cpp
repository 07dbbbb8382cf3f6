/*
 * Writes a folder for one run: its outputs, its JSON with the campaign, a picture and, when the
 * record carries them, the product's files. Each step returns its error at the first failure, so
 * the folder may then hold only a part; what was already written is not removed.
 */
#include "stress/records/kept_run.hpp"

#include "platform/files.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/report/run_text.hpp"
#include "stress/report/timeline_svg.hpp"

namespace stress {

namespace {

// product/<path> for each file copied, and product-left-out.txt naming what was not.
platform::Status keep_product_files(const std::string& folder, const ProductFiles& copied) {
    const std::string product = platform::join_path(folder, "product");
    // Made even when no file was copied, so an empty product/ can stand for a record that carried
    // an empty copy.
    if (auto made = platform::create_directories(product); !made) return made;
    // The folders first: every file's folder is among them.
    for (const auto& folder_path : copied.folders) {
        if (auto made = platform::create_directories(platform::join_path(product, folder_path)); !made) return made;
    }
    for (const auto& file : copied.files) {
        if (auto written = platform::write_file(platform::join_path(product, file.path), file.bytes); !written) {
            return written;
        }
    }
    // The note exists only when something was left out, and lies beside product/ rather than in
    // it, so it cannot mix with the copied files.
    if (copied.left_out.empty()) return platform::success();
    std::string note = "Left out of product/:\n";
    for (const auto& line : copied.left_out) note += line + "\n";
    return platform::write_file(platform::join_path(folder, "product-left-out.txt"), note);
}

}  // namespace

std::string kept_run_folder(const std::string& campaign_folder, std::uint64_t index) {
    return platform::join_path(campaign_folder, "run-" + std::to_string(index + 1));
}

platform::Status keep_run(const std::string& campaign_folder, const RunRecord& record, const Campaign& campaign) {
    const std::string folder = kept_run_folder(campaign_folder, record.index);
    if (auto made = platform::create_directories(folder); !made) return made;
    // All five texts are built before the first is written. run_json gets the campaign here, so
    // run.json can be read without the --json file.
    const std::pair<const char*, std::string> files[] = {{"body.txt", record.observation.body + "\n"},
                                                         {"stream.txt", record.observation.stream_output},
                                                         {"hook-check.txt", record.observation.hook_output},
                                                         {"run.json", run_json(record, &campaign) + "\n"},
                                                         {"timeline.svg", timeline_svg(record, run_title(record))}};
    for (const auto& [name, text] : files) {
        if (auto written = platform::write_file(platform::join_path(folder, name), text); !written) return written;
    }
    if (record.product_files) return keep_product_files(folder, *record.product_files);
    return platform::success();
}

}  // namespace stress
