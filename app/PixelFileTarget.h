// How an encoder lets a render write an image's pixels straight into the file being saved.
#pragma once

#include <cstdint>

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

// Declines a target that goes out of scope unanswered, so that whichever way a save ends, its
// target hears exactly one of Open and Decline. Release once the holder has answered it.
class PixelFileTargetAnswer {
public:
    explicit PixelFileTargetAnswer(PixelFileTarget* held)
        : target(held)
    {
    }
    ~PixelFileTargetAnswer()
    {
        if (target)
            target->Decline();
    }
    PixelFileTargetAnswer(const PixelFileTargetAnswer&) = delete;
    PixelFileTargetAnswer& operator=(const PixelFileTargetAnswer&) = delete;

    void Release() { target = nullptr; }

private:
    PixelFileTarget* target;
};
