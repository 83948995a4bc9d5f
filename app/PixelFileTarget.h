// How an encoder lets a render write an image's pixels straight into the file being saved.
#pragma once

#include <cstdint>
#include <utility>

// Handed to an encoder by a save that follows a render. An encoder whose file holds the pixels
// uncompressed, row after row, calls Open once it has laid the file out and before it waits
// for any row; the render then writes each finished part into the file itself, and the
// encoder writes everything else around those bytes once every row is there. Any other
// encoder calls Decline first, and its rows go through it as before. Exactly one of the two is
// called, on the save's thread.
class PixelFileTarget {
public:
    virtual ~PixelFileTarget() = default;

    // Row y of the image goes to file descriptor fd at offset + y × rowBytes, its samples as
    // the file holds them (16-bit samples widened from 0..32768 to 0..65535, in the machine's
    // byte order, which the file declares); nothing else of the file is written there.
    virtual void Open(int fd, int64_t offset, int64_t rowBytes) = 0;
    virtual void Decline() = 0;
};

// The one guard of a target a save is handed: it stands in for the target towards the encoder
// and passes on only its first answer, and declines the target if it goes out of scope
// unanswered, so that whichever way a save ends, its target hears exactly one of Open and
// Decline.
class PixelFileTargetAnswer : public PixelFileTarget {
public:
    explicit PixelFileTargetAnswer(PixelFileTarget* held)
        : target(held)
    {
    }
    ~PixelFileTargetAnswer() override { Decline(); }
    PixelFileTargetAnswer(const PixelFileTargetAnswer&) = delete;
    PixelFileTargetAnswer& operator=(const PixelFileTargetAnswer&) = delete;

    // What an encoder is handed: this guard, or null when there is no target.
    PixelFileTarget* Offered() { return target ? this : nullptr; }
    void Open(int fd, int64_t offset, int64_t rowBytes) override
    {
        if (PixelFileTarget* answered = Answer())
            answered->Open(fd, offset, rowBytes);
    }
    void Decline() override
    {
        if (PixelFileTarget* answered = Answer())
            answered->Decline();
    }

private:
    PixelFileTarget* Answer() { return std::exchange(target, nullptr); }

    PixelFileTarget* target;
};
