#ifndef D88EXTRACT_PUT_PUT_MESSAGES_H_
#define D88EXTRACT_PUT_PUT_MESSAGES_H_

#include <d88/put_plan.h>

#include <cstddef>

namespace d88 {

// Room for the longest refusal: a clause for each of 64 disks of the name's letter.
constexpr size_t kRefusalTextSize = 4096;

// What d88put says of a refused request `i` of `requests` (as given to the plan), as the text
// after "NAME: ". False where it says nothing here: the FILE could not be read, or --disk
// names a disk the file does not hold, which the caller tells once for all.
bool DescribeRefusal(const PutRequest* requests, int32_t i, const PutRefusal& refusal,
                     char (&text)[kRefusalTextSize]);

// What d88put says of a problem that concerns no request, as the text after "IMAGE: ".
void DescribeProblem(const PutProblem& problem, char (&text)[160]);

}  // namespace d88

#endif  // D88EXTRACT_PUT_PUT_MESSAGES_H_
