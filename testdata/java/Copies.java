// Two methods alike but for their names: one clone class.
class Copies {
  private int reserved;
  private int onHand;

  int reorderBooks(java.util.List<Integer> orders, int threshold) {
    int total = 0;
    for (int order : orders) {
      total += order;
      if (total > threshold) {
        reserved = reserved + order;
        onHand = onHand - order;
        System.out.println("reorder " + order + " of " + total);
      }
    }
    return total;
  }

  int reorderMaps(java.util.List<Integer> requests, int limit) {
    int sum = 0;
    for (int request : requests) {
      sum += request;
      if (sum > limit) {
        reserved = reserved + request;
        onHand = onHand - request;
        System.out.println("reorder " + request + " of " + sum);
      }
    }
    return sum;
  }
}
