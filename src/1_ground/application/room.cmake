kv_room(FLOOR 1
  HOLDS "what every floor asks of the running application beside its handle: showing the main
    window, the pill's label, use and native handle, and the count of the work that still uses
    the application")
