# The site of the benchmark, run in the generated folder (build/bench/site/):
#   make -f bench/site.mk -j$(nproc) PAGE=COMMAND OUT=FOLDER
# builds every paginas/*.txt into FOLDER/*.html with the site recipe, one process per page:
# COMMAND PAGE macros.txt OUT.html > OUT.d, COMMAND writing the page and printing its make
# rule (folixa-deps, or pagecopy as the least such a process can cost).

MAKEFLAGS += -rR
PAGE ?= folixa-deps
OUT ?= salida

PAGES := $(patsubst paginas/%.txt,$(OUT)/%.html,$(wildcard paginas/*.txt))

all: $(PAGES)

.DELETE_ON_ERROR:

$(OUT)/%.html: paginas/%.txt macros.txt | $(OUT)
	@$(PAGE) $< macros.txt $@ > $(OUT)/$*.d

$(OUT):
	@mkdir -p $@

.PHONY: all

-include $(PAGES:.html=.d)
