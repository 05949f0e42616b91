// Discounts for members and for guests, in Java. The guest rule was copied
// from the member rule and then changed: it also asks for a verified address.
import java.util.List;

class Discounts {
  static double memberDiscount(Order order, Member member) {
    double total = order.sum;
    if (member.years > 2) {
      double rate = order.base * 0.1 + member.bonus;
      total = order.sum - rate * order.count;
      String note = "member " + member.name + " saves " + rate;
      order.notes.add(note);
    }
    return total;
  }

  // How long a guest has been ordering, in years.
  static long guestYears(Guest guest) {
    long days = (System.currentTimeMillis() / 1000 - guest.firstOrder) / 86400;
    return days / 365;
  }

  static double guestDiscount(Order order, Guest guest) {
    double total = order.sum;
    if (guest.years > 2 && guest.verified) {
      double rate = order.base * 0.1 + guest.bonus;
      total = order.sum - rate * order.count;
      String note = "member " + guest.name + " saves " + rate;
      order.notes.add(note);
    }
    return total;
  }
}
