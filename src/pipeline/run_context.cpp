/*
 * Sets up a run's state from its request and carries its messages and failure records.
 * Construction checks the feature indices, so a bad one throws before any step runs. Messages pass
 * through one function that remembers the last kind posted.
 */
#include "pipeline/run_context.h"

#include <new>
#include <random>
#include <stdexcept>

#include "common/text_excerpt.h"
#include "pipeline/failure_report.h"

namespace lw {

namespace {
const KmlFeature& feature_at(const std::vector<KmlFeature>& features, long long i, const char* what) {
  if (i < 0 || i >= static_cast<long long>(features.size()))
    throw std::out_of_range(std::string(what) + " " + std::to_string(i) + " nằm ngoài danh sách đối tượng (" +
                            std::to_string(features.size()) + ")");
  return features[static_cast<size_t>(i)];
}
}  // namespace

RunContext::RunContext(WindowPort& w, BuildRequest r)
    : window(w), request(std::move(r)), random(std::random_device{}()) {
  // Reads `request`, not `r`, which has already been moved from.
  const KmlFeature& main = feature_at(request.features, request.idx, "Chỉ số đối tượng");
  name_b = main.name;
  geom_b = main;
  dest_b = main.description;
  target_indices = request.selected_indices ? *request.selected_indices : std::vector<int>{request.idx};
  // These pointers stay valid because `request` is const and the context cannot be copied.
  for (int i : target_indices) active_features.push_back(&feature_at(request.features, i, "Chỉ số đối tượng đã chọn"));
}

RunContext::~RunContext() = default;

void RunContext::post(std::string kind, std::string text) {
  // Must come before the next line, which moves `kind` away.
  last_kind_ = kind;
  window.post(std::move(kind), std::move(text));
}

StepEnd RunContext::end_with_error_box(std::string text) {
  error(std::move(text));
  return StepEnd::end_run;
}

void RunContext::feature_failed(const std::string& name, std::string why) {
  // Only the latest entry is compared, and its first reason is kept: A, A, B, A records A, B, A.
  if (!failed_.empty() && failed_.back().name == name) return;
  failed_.push_back({name, std::move(why)});
}

// Returns true whenever `work` returns normally, even if it recorded a failure itself.
bool RunContext::feature_work(const std::string& name, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc& e) {
    error(failure_report(e, "Không xử lý xong " + text_excerpt(name) + "."));
    feature_failed(name, "không đủ bộ nhớ");
    return false;
  }
}

}  // namespace lw
