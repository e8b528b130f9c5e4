#pragma once

namespace corvane {

// What the updater's checks have found since the host started: none ran yet,
// the last one found nothing newer (or took the update it found), the last
// one could not finish, or none can run: this build names no update feed.
enum class UpdateCheck { never, upToDate, failed, unavailable };

}  // namespace corvane
