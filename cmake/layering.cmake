# Which folders a folder's sources may include from: the direction of the
# code's dependencies, checked on every build by check_layering.cmake. A
# folder may always include its own headers. Every folder under the table's
# top folders that holds sources needs a row, one with nothing after the colon
# if it includes from no other; the check refuses a folder without one. The
# table lists the edges in use and no more: an edge goes in with the first
# include that needs it and out with the last. Keep the README's code map in
# step with this table.
set(SHR_LAYERING
  "platform: platform/internal"
  "platform/internal: platform"
  "platform/process: platform/internal platform/process/internal platform"
  "platform/process/internal: platform/internal platform/process platform"
  "platform/call_watch: platform/call_watch/internal platform/internal platform/process platform"
  "platform/call_watch/internal: platform/call_watch platform/process/internal platform/process platform/internal platform"
  "runner/text: platform"
  "runner/terminal: runner/text platform"
  "runner/failure: runner/text platform"
  "runner/check: runner/failure runner/text platform"
  "runner/report: runner/check runner/terminal runner/text platform"
  "runner: runner/report runner/check runner/failure runner/text platform platform/process"
  "race_check/types: product runner/text platform/call_watch"
  "race_check/scenario: race_check/types product runner/failure runner/text platform platform/process"
  "race_check: runner runner/check runner/failure runner/text product platform race_check/scenario race_check/types platform/process"
  "product:"
  "product/standin: product platform platform/process"
  "stress/records/types: race_check race_check/types"
  "stress/pacing: runner/failure platform race_check/scenario race_check/types platform/call_watch platform/process"
  "stress/plan: stress/pacing stress/records/types runner/failure platform race_check/scenario race_check/types platform/call_watch"
  "stress/report: stress/records/types race_check runner/text race_check/types product"
  "stress/records: stress/report stress/records/types race_check runner/text platform race_check/types platform/process"
  "stress: stress/records stress/report stress/plan stress/records/types race_check runner/failure runner/text platform race_check/scenario platform/call_watch platform/process"
)
