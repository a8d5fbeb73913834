// Where the date comes from: the system's local date, or a fixed one in tests.
#pragma once

namespace folixa {

struct Fecha {
  int anio = 0;  // in full, such as 1999
  int mes = 0;   // 1 to 12
  int dia = 0;   // 1 to 31
};

class Reloj {
 public:
  Reloj() = default;
  Reloj(const Reloj&) = delete;
  Reloj& operator=(const Reloj&) = delete;
  virtual ~Reloj() = default;
  [[nodiscard]] virtual Fecha hoy() const = 0;
};

// The local date, as the system tells it.
class SystemClock final : public Reloj {
 public:
  [[nodiscard]] Fecha hoy() const override;
};

class FixedClock final : public Reloj {
 public:
  explicit FixedClock(Fecha fecha) : fecha_(fecha) {}
  [[nodiscard]] Fecha hoy() const override { return fecha_; }

 private:
  Fecha fecha_;
};

}  // namespace folixa
