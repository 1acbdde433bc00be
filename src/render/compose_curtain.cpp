#include "curtain_job.h"

void composeCurtain(const CurtainJob &job)
{
    composeCurtain_C(job);
}
