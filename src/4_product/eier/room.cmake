kv_room(FLOOR 4
  HOLDS "the owner tagging of local data: the account change, the owner migration, the purge of a
    deleted account's data, and the owner's folders"
  USES 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/konto 3_managers/history 4_product/mote
    4_product/notat)
