// An alert presenter for tests: records every alert and answers scripted button indexes.
#pragma once

#include "base/AlertPresenter.h"

#include <deque>
#include <vector>

class ScriptedAlertPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        shown.push_back(request);
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<AlertRequest> shown;
    // Consumed one per alert; 0 (the first button) when empty.
    std::deque<int> answers;
};
