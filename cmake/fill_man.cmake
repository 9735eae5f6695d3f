# cmake -DPAGE_IN=... -DOPTIONS=... -DPAGE=... -P fill_man.cmake
# Puts the options' entries (made from the option table) into the manual
# page where it says @QOR_MAN_OPTIONS@.
file(READ ${PAGE_IN} page)
file(READ ${OPTIONS} options)
string(STRIP "${options}" options)
string(REPLACE "@QOR_MAN_OPTIONS@" "${options}" page "${page}")
file(WRITE ${PAGE}.tmp "${page}")
file(RENAME ${PAGE}.tmp ${PAGE})
