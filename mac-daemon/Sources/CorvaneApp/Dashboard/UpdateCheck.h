#pragma once

namespace corvane {

// What the updater's checks have found since the host started: none ran yet,
// the last one found nothing newer (or took the update it found), or the last
// one could not finish.
enum class UpdateCheck { never, upToDate, failed };

}  // namespace corvane
