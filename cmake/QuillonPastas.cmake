# The folders of the build, lowest layer first: a folder's libraries link only libraries of folders
# listed before it. The top CMakeLists adds them in this order and the format check reads the same
# list, so a new folder is named here once (and only once it exists: configuring stops on a listed
# folder without a CMakeLists.txt).
set(QUILLON_FOLDERS
  shell
  localisation
  dataset
  widgets
  data
  nfe/engine
  nfe/danfe
  mail
  registers
  invoice
  nfe
  transactions
  ibpt
  maintenance
  app
  app/ctl
  nfe/cli
  tools
)
# Folders with sources that are not part of the program's layers.
set(QUILLON_OTHER_FOLDERS tests bench)
