#pragma once

// A copyable holder of any callable of one signature, as std::function is,
// without <functional>: every file of the command framework and of the
// command tree includes the records that hold these.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace tovrik::cli {

template <typename Signature>
class Function;

template <typename R, typename... Args>
class Function<R(Args...)> {
 public:
  Function() = default;
  Function(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Function> &&
           std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
      Function(F&& f)  // NOLINT(google-explicit-constructor)
      : callable_(new Held<std::decay_t<F>>(std::forward<F>(f))) {}
  Function(const Function& other)
      : callable_(other.callable_ == nullptr ? nullptr : other.callable_->Copy()) {}
  Function(Function&& other) noexcept : callable_(other.callable_) { other.callable_ = nullptr; }
  Function& operator=(Function other) noexcept {
    std::swap(callable_, other.callable_);
    return *this;
  }
  ~Function() { delete callable_; }

  explicit operator bool() const { return callable_ != nullptr; }
  R operator()(Args... args) const { return callable_->Call(std::forward<Args>(args)...); }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual Callable* Copy() const = 0;
    virtual R Call(Args... args) = 0;
  };
  template <typename F>
  struct Held final : Callable {
    template <typename G>
    explicit Held(G&& g) : f(std::forward<G>(g)) {}
    Callable* Copy() const override { return new Held(f); }
    R Call(Args... args) override { return f(std::forward<Args>(args)...); }
    F f;
  };

  Callable* callable_ = nullptr;
};

}  // namespace tovrik::cli
