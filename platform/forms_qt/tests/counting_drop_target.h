#pragma once

// A drop target for the drag tests: it offers one effect while a drag is over it, answers a drop
// with another (DROPEFFECT_NONE: the move failed), and counts the drops and the leaves.
#include <cstdint>

#include "platform/shell/ole.h"

namespace platform::forms_qt {

class CountingDropTarget final : public com::ComObject<shell::IDropTarget> {
  public:
    CountingDropTarget(std::uint32_t offered, std::uint32_t dropped) : offered_(offered), dropped_(dropped) {}

    com::HRESULT DragEnter(shell::IDataObject*, std::uint32_t, shell::POINTL,
                           std::uint32_t* effect) override {
        *effect = offered_;
        return com::S_OK;
    }
    com::HRESULT DragOver(std::uint32_t, shell::POINTL, std::uint32_t* effect) override {
        *effect = offered_;
        return com::S_OK;
    }
    com::HRESULT DragLeave() override {
        ++leaves;
        return com::S_OK;
    }
    com::HRESULT Drop(shell::IDataObject*, std::uint32_t, shell::POINTL, std::uint32_t* effect) override {
        ++drops;
        *effect = dropped_;
        return com::S_OK;
    }

    int drops = 0;
    int leaves = 0;

  private:
    const std::uint32_t offered_;
    const std::uint32_t dropped_;
};

}  // namespace platform::forms_qt
