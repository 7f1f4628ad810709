# Sources of the SDO, NMT, LSS and LMT services of the master core, included
# by the driver library build.
set(FERRULE_MASTER_SERVICE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cop_svc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cop_sdo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cop_nms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cop_lss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cop_lmt.cpp
)
