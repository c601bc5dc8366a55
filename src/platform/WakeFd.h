#pragma once
// An eventfd that another thread signals to wake a poll() at once (Cancel of a blocked read).
namespace platform {

class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    int fd() const { return fd_; }
    void Signal();
    void Clear();
    bool IsSignaled() const;

private:
    int fd_;
};

}  // namespace platform
